/* TitleStorage: the product's published message of the day is looked up and read in small chunks: the first run
 * downloads it into the encrypted local cache, the next run reads it from there. */
#include <stdio.h>
#include <string.h>

#include "Sample.h"

static int TitleDone;
static TAV_EResult TitleResult;
static char TitleText[256];
static size_t TitleLength;
static uint32_t TitleTransferred;
static uint32_t TitleStored;

static void OnTitleQuery(const TAV_TitleStorage_QueryFileCallbackInfo* Info)
{
    if (Info->ResultCode != TAV_OperationWillRetry)
    {
        TitleResult = Info->ResultCode;
        TitleDone = 1;
    }
}

static TAV_TitleStorage_EReadDataResult OnTitleData(const TAV_TitleStorage_ReadDataCallbackInfo* Info)
{
    size_t Length = Info->ChunkLengthBytes;
    if (Length > sizeof(TitleText) - 1 - TitleLength)
        Length = sizeof(TitleText) - 1 - TitleLength;
    memcpy(TitleText + TitleLength, Info->ChunkData, Length);
    TitleLength += Length;
    TitleText[TitleLength] = '\0';
    return TAV_TitleStorage_ReadMoreData;
}

static void OnTitleProgress(const TAV_TitleStorage_TransferProgressCallbackInfo* Info)
{
    TitleTransferred = Info->BytesTransferred;
    TitleStored = Info->TotalSizeBytes;
}

static void OnTitleRead(const TAV_TitleStorage_ReadFileCallbackInfo* Info)
{
    if (Info->ResultCode != TAV_OperationWillRetry)
    {
        TitleResult = Info->ResultCode;
        TitleDone = 1;
    }
}

static TAV_EResult WaitForTitle(TAV_HPlatform Platform)
{
    SampleWaitFor(Platform, &TitleDone, 2000);
    return TitleDone ? TitleResult : TAV_TimedOut;
}

void RunTitleStorageFeature(TAV_HPlatform Platform)
{
    TAV_HTitleStorage Titles = TAV_Platform_GetTitleStorageInterface(Platform);
    TAV_TitleStorage_QueryFileOptions QueryOptions = {
        .ApiVersion = TAV_TITLESTORAGE_QUERYFILE_API_LATEST, .LocalUserId = SampleUser, .Filename = "motd.txt"};
    TAV_TitleStorage_CopyFileMetadataByFilenameOptions CopyOptions = {
        .ApiVersion = TAV_TITLESTORAGE_COPYFILEMETADATABYFILENAME_API_LATEST,
        .LocalUserId = SampleUser,
        .Filename = "motd.txt"};
    TAV_TitleStorage_ReadFileOptions ReadOptions = {.ApiVersion = TAV_TITLESTORAGE_READFILE_API_LATEST,
                                                    .LocalUserId = SampleUser,
                                                    .Filename = "motd.txt",
                                                    .ReadChunkLengthBytes = 16,
                                                    .DataCallback = &OnTitleData,
                                                    .ProgressCallback = &OnTitleProgress};
    TAV_TitleStorage_FileMetadata* Metadata = NULL;
    TAV_HTitleStorageFileTransferRequest Request;
    TAV_EResult Result;
    if (!Titles)
    {
        SampleStep("TitleStorage", 0, "not available");
        return;
    }
    TitleDone = 0;
    TAV_TitleStorage_QueryFile(Titles, &QueryOptions, NULL, &OnTitleQuery);
    Result = WaitForTitle(Platform);
    SampleStep("TitleStorage", Result == TAV_Success, "query of motd.txt: %s", TAV_EResult_ToString(Result));
    if (Result != TAV_Success)
        return;
    Result = TAV_TitleStorage_CopyFileMetadataByFilename(Titles, &CopyOptions, &Metadata);
    if (Result != TAV_Success)
    {
        SampleStep("TitleStorage", 0, "metadata of motd.txt: %s", TAV_EResult_ToString(Result));
        return;
    }
    SampleLine("TitleStorage", "motd.txt holds %u bytes (%u stored)", (unsigned)Metadata->UnencryptedDataSizeBytes,
               (unsigned)Metadata->FileSizeBytes);
    TAV_TitleStorage_FileMetadata_Release(Metadata);
    TitleLength = 0;
    TitleText[0] = '\0';
    TitleTransferred = 0;
    TitleStored = 0;
    TitleDone = 0;
    Request = TAV_TitleStorage_ReadFile(Titles, &ReadOptions, NULL, &OnTitleRead);
    Result = Request ? WaitForTitle(Platform) : TAV_InvalidParameters;
    TAV_TitleStorageFileTransferRequest_Release(Request);
    SampleStep("TitleStorage", Result == TAV_Success && TitleLength > 0,
               "read of motd.txt: %s, progress %u of %u bytes: \"%s\"", TAV_EResult_ToString(Result),
               (unsigned)TitleTransferred, (unsigned)TitleStored, TitleText);
    SampleWorked("TitleStorage", "motd.txt read: \"%s\"", TitleText);
}
