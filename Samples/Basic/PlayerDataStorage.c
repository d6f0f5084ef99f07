/* PlayerDataStorage: the product user's cloud folder is listed; then a save is written, read back from the cache, and
 * read again from the backend once the cache is gone. */
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "Sample.h"

const char* SampleCacheDirectory;

static int StorageDone;
static TAV_EResult StorageResult;
static uint32_t StorageCount;

static void OnStorageList(const TAV_PlayerDataStorage_QueryFileListCallbackInfo* Info)
{
    if (Info->ResultCode == TAV_OperationWillRetry)
        return;
    StorageResult = Info->ResultCode;
    StorageCount = Info->FileCount;
    StorageDone = 1;
}

static void OnStorageDeleteCache(const TAV_PlayerDataStorage_DeleteCacheCallbackInfo* Info)
{
    StorageResult = Info->ResultCode;
    StorageDone = 1;
}

static TAV_EResult WaitForStorage(TAV_HPlatform Platform)
{
    SampleWaitFor(Platform, &StorageDone, 2000);
    return StorageDone ? StorageResult : TAV_TimedOut;
}

static const char SaveText[] = "slot 1: level 7, 1200 gold";
static size_t SaveWritten;
static char SaveRead[64];
static size_t SaveReadLength;
static uint32_t SaveProgressReports;

static TAV_PlayerDataStorage_EWriteDataResult OnSaveWriteData(const TAV_PlayerDataStorage_WriteDataCallbackInfo* Info,
                                                              void* Buffer, uint32_t* Count)
{
    size_t Left = sizeof(SaveText) - 1 - SaveWritten;
    if (Left > Info->BufferLengthBytes)
        Left = Info->BufferLengthBytes;
    memcpy(Buffer, SaveText + SaveWritten, Left);
    SaveWritten += Left;
    *Count = (uint32_t)Left;
    return SaveWritten == sizeof(SaveText) - 1 ? TAV_WR_FinishWriting : TAV_WR_WriteMoreData;
}

static TAV_PlayerDataStorage_EReadDataResult OnSaveReadData(const TAV_PlayerDataStorage_ReadDataCallbackInfo* Info)
{
    if (SaveReadLength + Info->ChunkLengthBytes >= sizeof(SaveRead))
        return TAV_RR_FailTransfer;
    memcpy(SaveRead + SaveReadLength, Info->ChunkData, Info->ChunkLengthBytes);
    SaveReadLength += Info->ChunkLengthBytes;
    return TAV_RR_ReadMoreData;
}

static void OnSaveProgress(const TAV_PlayerDataStorage_TransferProgressCallbackInfo* Info)
{
    (void)Info;
    ++SaveProgressReports;
}

static void OnSaveTransferred(const TAV_PlayerDataStorage_WriteFileCallbackInfo* Info)
{
    if (Info->ResultCode != TAV_OperationWillRetry)
    {
        StorageResult = Info->ResultCode;
        StorageDone = 1;
    }
}

static void OnSaveRead(const TAV_PlayerDataStorage_ReadFileCallbackInfo* Info)
{
    if (Info->ResultCode != TAV_OperationWillRetry)
    {
        StorageResult = Info->ResultCode;
        StorageDone = 1;
    }
}

/* Whether the save's encrypted copy sits in the SDK's cache: the read then needs no download. */
static int IsSaveCached(void)
{
    char User[64];
    char Path[1024];
    int32_t Length = (int32_t)sizeof(User);
    if (!SampleCacheDirectory || TAV_ProductUserId_ToString(SampleUser, User, &Length) != TAV_Success)
        return 0;
    snprintf(Path, sizeof(Path), "%s/datastorage/sample-sandbox/%s/saves/slot1.sav", SampleCacheDirectory, User);
    return access(Path, F_OK) == 0;
}

static void ReadSave(TAV_HPlatform Platform, TAV_HPlayerDataStorage Storage, const char* When, int bWantCached)
{
    TAV_PlayerDataStorage_ReadFileOptions Options = {.ApiVersion = TAV_PLAYERDATASTORAGE_READFILE_API_LATEST,
                                                     .LocalUserId = SampleUser,
                                                     .Filename = "saves/slot1.sav",
                                                     .ReadChunkLengthBytes = 16,
                                                     .DataCallback = &OnSaveReadData,
                                                     .ProgressCallback = &OnSaveProgress};
    TAV_HPlayerDataStorageFileTransferRequest Request;
    TAV_EResult Result;
    const int bCached = IsSaveCached();
    SaveReadLength = 0;
    SaveProgressReports = 0;
    StorageDone = 0;
    Request = TAV_PlayerDataStorage_ReadFile(Storage, &Options, NULL, &OnSaveRead);
    Result = WaitForStorage(Platform);
    TAV_PlayerDataStorageFileTransferRequest_Release(Request);
    SaveRead[SaveReadLength] = 0;
    SampleStep("PlayerDataStorage", Result == TAV_Success && strcmp(SaveRead, SaveText) == 0 && bCached == bWantCached,
               "read %s: %s, %u bytes, %s, %u progress reports: \"%s\"", When, TAV_EResult_ToString(Result),
               (unsigned)SaveReadLength, bCached ? "cached" : "downloaded", (unsigned)SaveProgressReports, SaveRead);
}

static TAV_EResult DeleteCache(TAV_HPlatform Platform, TAV_HPlayerDataStorage Storage)
{
    TAV_PlayerDataStorage_DeleteCacheOptions CacheOptions = {.ApiVersion = TAV_PLAYERDATASTORAGE_DELETECACHE_API_LATEST,
                                                             .LocalUserId = SampleUser};
    TAV_EResult Result;
    StorageDone = 0;
    Result = TAV_PlayerDataStorage_DeleteCache(Storage, &CacheOptions, NULL, &OnStorageDeleteCache);
    return Result == TAV_Success ? WaitForStorage(Platform) : Result;
}

static void RunSaveStep(TAV_HPlatform Platform, TAV_HPlayerDataStorage Storage)
{
    TAV_PlayerDataStorage_WriteFileOptions Options = {.ApiVersion = TAV_PLAYERDATASTORAGE_WRITEFILE_API_LATEST,
                                                      .LocalUserId = SampleUser,
                                                      .Filename = "saves/slot1.sav",
                                                      .ChunkLengthBytes = 8,
                                                      .DataCallback = &OnSaveWriteData};
    TAV_HPlayerDataStorageFileTransferRequest Request;
    TAV_EResult Result;
    SaveWritten = 0;
    StorageDone = 0;
    Request = TAV_PlayerDataStorage_WriteFile(Storage, &Options, NULL, &OnSaveTransferred);
    Result = WaitForStorage(Platform);
    TAV_PlayerDataStorageFileTransferRequest_Release(Request);
    SampleStep("PlayerDataStorage", Result == TAV_Success, "wrote saves/slot1.sav: %s, %u bytes",
               TAV_EResult_ToString(Result), (unsigned)SaveWritten);
    ReadSave(Platform, Storage, "back", 1);
    Result = DeleteCache(Platform, Storage);
    SampleStep("PlayerDataStorage", Result == TAV_Success, "local cache deleted: %s", TAV_EResult_ToString(Result));
    ReadSave(Platform, Storage, "after deleting the cache", 0);
}

static TAV_EResult ListFiles(TAV_HPlatform Platform, TAV_HPlayerDataStorage Storage)
{
    TAV_PlayerDataStorage_QueryFileListOptions ListOptions = {
        .ApiVersion = TAV_PLAYERDATASTORAGE_QUERYFILELIST_API_LATEST, .LocalUserId = SampleUser};
    TAV_EResult Result;
    StorageDone = 0;
    StorageCount = 0;
    TAV_PlayerDataStorage_QueryFileList(Storage, &ListOptions, NULL, &OnStorageList);
    Result = WaitForStorage(Platform);
    SampleStep("PlayerDataStorage", Result == TAV_Success, "file list: %s, %u files", TAV_EResult_ToString(Result),
               (unsigned)StorageCount);
    return Result;
}

void RunPlayerDataStorageFeature(TAV_HPlatform Platform)
{
    TAV_HPlayerDataStorage Storage = TAV_Platform_GetPlayerDataStorageInterface(Platform);
    if (!Storage || !SampleUser)
    {
        SampleStep("PlayerDataStorage", 0, "skipped: %s", Storage ? "no product user" : "not available");
        return;
    }
    ListFiles(Platform, Storage);
    RunSaveStep(Platform, Storage);
    if (ListFiles(Platform, Storage) == TAV_Success)
        SampleStep("PlayerDataStorage", StorageCount >= 1, "the save is listed: %s", StorageCount >= 1 ? "yes" : "no");
    SampleWorked("PlayerDataStorage", "a 26-byte save written, read from the cache and again from the backend");
}
