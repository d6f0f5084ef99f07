/* tav_playerdatastorage.h: the PlayerDataStorage interface: a product user's cloud files, their metadata queried into
 * a cache and copied out, files duplicated and deleted on the backend, and the user's local cache deleted. File names
 * are 1 to 64 bytes of letters, digits and ! ' ( ) - . / _, not beginning with "/"; ASCII case is ignored. Every
 * result but a null parameter's reaches the callback on a later TAV_Platform_Tick. */
#ifndef TAV_PLAYERDATASTORAGE_H
#define TAV_PLAYERDATASTORAGE_H

#include "tav_account_ids.h"
#include "tav_common.h"
#include "tav_result.h"

#define TAV_PLAYERDATASTORAGE_QUERYFILE_API_LATEST 1
#define TAV_PLAYERDATASTORAGE_QUERYFILELIST_API_LATEST 2
#define TAV_PLAYERDATASTORAGE_GETFILEMETADATACOUNT_API_LATEST 1
#define TAV_PLAYERDATASTORAGE_COPYFILEMETADATAATINDEX_API_LATEST 1
#define TAV_PLAYERDATASTORAGE_COPYFILEMETADATABYFILENAME_API_LATEST 1
#define TAV_PLAYERDATASTORAGE_DUPLICATEFILE_API_LATEST 1
#define TAV_PLAYERDATASTORAGE_DELETEFILE_API_LATEST 1
#define TAV_PLAYERDATASTORAGE_DELETECACHE_API_LATEST 1
#define TAV_PLAYERDATASTORAGE_FILEMETADATA_API_LATEST 3
#define TAV_PLAYERDATASTORAGE_READFILE_API_LATEST 1
#define TAV_PLAYERDATASTORAGE_WRITEFILE_API_LATEST 1

/* The longest file name in bytes. */
#define TAV_PLAYERDATASTORAGE_FILENAME_MAX_LENGTH_BYTES 64

/* Released with TAV_PlayerDataStorage_FileMetadata_Release. */
typedef struct TAV_PlayerDataStorage_FileMetadata
{
    /* TAV_PLAYERDATASTORAGE_FILEMETADATA_API_LATEST */
    int32_t ApiVersion;
    /* The stored (encrypted) size. */
    uint32_t FileSizeBytes;
    /* Empty when unknown. */
    const char* MD5Hash;
    /* The file's name. */
    const char* Filename;
    /* Seconds since 1970-01-01 00:00 UTC; -1 when unknown. */
    int64_t LastModifiedTime;
    /* The decrypted size. */
    uint32_t UnencryptedDataSizeBytes;
} TAV_PlayerDataStorage_FileMetadata;

/* Input of TAV_PlayerDataStorage_QueryFile; read during the call only. */
typedef struct TAV_PlayerDataStorage_QueryFileOptions
{
    /* TAV_PLAYERDATASTORAGE_QUERYFILE_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The filename (UTF-8 text). */
    const char* Filename;
} TAV_PlayerDataStorage_QueryFileOptions;

/* What the callback of TAV_PlayerDataStorage_QueryFile receives; valid only during the callback. */
typedef struct TAV_PlayerDataStorage_QueryFileCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_ProductUserId LocalUserId;
} TAV_PlayerDataStorage_QueryFileCallbackInfo;
/* Called once per retry with TAV_OperationWillRetry, then once with the final result. */
typedef void (*TAV_PlayerDataStorage_OnQueryFileCompleteCallback)(
    const TAV_PlayerDataStorage_QueryFileCallbackInfo* Data);

/* Input of TAV_PlayerDataStorage_QueryFileList; read during the call only. */
typedef struct TAV_PlayerDataStorage_QueryFileListOptions
{
    /* TAV_PLAYERDATASTORAGE_QUERYFILELIST_API_LATEST; version 2 answers an empty list with TAV_Success. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
} TAV_PlayerDataStorage_QueryFileListOptions;

/* What the callback of TAV_PlayerDataStorage_QueryFileList receives; valid only during the callback. */
typedef struct TAV_PlayerDataStorage_QueryFileListCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_ProductUserId LocalUserId;
    /* The file count. */
    uint32_t FileCount;
} TAV_PlayerDataStorage_QueryFileListCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_PlayerDataStorage_QueryFileList completes; the record
 * is valid only during the call. */
typedef void (*TAV_PlayerDataStorage_OnQueryFileListCompleteCallback)(
    const TAV_PlayerDataStorage_QueryFileListCallbackInfo* Data);

/* Input of TAV_PlayerDataStorage_GetFileMetadataCount; read during the call only. */
typedef struct TAV_PlayerDataStorage_GetFileMetadataCountOptions
{
    /* TAV_PLAYERDATASTORAGE_GETFILEMETADATACOUNT_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
} TAV_PlayerDataStorage_GetFileMetadataCountOptions;

/* Input of TAV_PlayerDataStorage_CopyFileMetadataAtIndex; read during the call only. */
typedef struct TAV_PlayerDataStorage_CopyFileMetadataAtIndexOptions
{
    /* TAV_PLAYERDATASTORAGE_COPYFILEMETADATAATINDEX_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* In file-name order (ASCII case ignored). */
    int32_t Index;
} TAV_PlayerDataStorage_CopyFileMetadataAtIndexOptions;

/* Input of TAV_PlayerDataStorage_CopyFileMetadataByFilename; read during the call only. */
typedef struct TAV_PlayerDataStorage_CopyFileMetadataByFilenameOptions
{
    /* TAV_PLAYERDATASTORAGE_COPYFILEMETADATABYFILENAME_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The filename (UTF-8 text). */
    const char* Filename;
} TAV_PlayerDataStorage_CopyFileMetadataByFilenameOptions;

/* Input of TAV_PlayerDataStorage_DuplicateFile; read during the call only. */
typedef struct TAV_PlayerDataStorage_DuplicateFileOptions
{
    /* TAV_PLAYERDATASTORAGE_DUPLICATEFILE_API_LATEST */
    int32_t ApiVersion;
    /* Product user id handle. */
    TAV_ProductUserId LocalUserId;
    /* Const char*, UTF-8. */
    const char* SourceFilename;
    /* Const char*, UTF-8. */
    const char* DestinationFilename;
} TAV_PlayerDataStorage_DuplicateFileOptions;

/* What the callback of TAV_PlayerDataStorage_DuplicateFile receives; valid only during the callback. */
typedef struct TAV_PlayerDataStorage_DuplicateFileCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_ProductUserId LocalUserId;
} TAV_PlayerDataStorage_DuplicateFileCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_PlayerDataStorage_DuplicateFile completes; the record
 * is valid only during the call. */
typedef void (*TAV_PlayerDataStorage_OnDuplicateFileCompleteCallback)(
    const TAV_PlayerDataStorage_DuplicateFileCallbackInfo* Data);

/* Input of TAV_PlayerDataStorage_DeleteFile; read during the call only. */
typedef struct TAV_PlayerDataStorage_DeleteFileOptions
{
    /* TAV_PLAYERDATASTORAGE_DELETEFILE_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* Const char*, UTF-8. */
    const char* Filename;
} TAV_PlayerDataStorage_DeleteFileOptions;

/* What the callback of TAV_PlayerDataStorage_DeleteFile receives; valid only during the callback. */
typedef struct TAV_PlayerDataStorage_DeleteFileCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_ProductUserId LocalUserId;
} TAV_PlayerDataStorage_DeleteFileCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_PlayerDataStorage_DeleteFile completes; the record is
 * valid only during the call. */
typedef void (*TAV_PlayerDataStorage_OnDeleteFileCompleteCallback)(
    const TAV_PlayerDataStorage_DeleteFileCallbackInfo* Data);

/* Input of TAV_PlayerDataStorage_DeleteCache; read during the call only. */
typedef struct TAV_PlayerDataStorage_DeleteCacheOptions
{
    /* TAV_PLAYERDATASTORAGE_DELETECACHE_API_LATEST */
    int32_t ApiVersion;
    /* Product user id handle. */
    TAV_ProductUserId LocalUserId;
} TAV_PlayerDataStorage_DeleteCacheOptions;

/* What the callback of TAV_PlayerDataStorage_DeleteCache receives; valid only during the callback. */
typedef struct TAV_PlayerDataStorage_DeleteCacheCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_ProductUserId LocalUserId;
} TAV_PlayerDataStorage_DeleteCacheCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_PlayerDataStorage_DeleteCache completes; the record is
 * valid only during the call. */
typedef void (*TAV_PlayerDataStorage_OnDeleteCacheCompleteCallback)(
    const TAV_PlayerDataStorage_DeleteCacheCallbackInfo* Data);

/* A running read or write, watched and canceled through this handle; released with
 * TAV_PlayerDataStorageFileTransferRequest_Release (the transfer goes on). */
typedef struct TAV_PlayerDataStorageFileTransferRequestHandle* TAV_HPlayerDataStorageFileTransferRequest;

/* What the progress callback of a read or write receives; valid only during the callback. */
typedef struct TAV_PlayerDataStorage_TransferProgressCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
    /* NUL-terminated UTF-8 text. */
    const char* Filename;
    /* The bytes transferred. */
    uint32_t BytesTransferred;
    /* The stored file's size. */
    uint32_t TotalSizeBytes;
} TAV_PlayerDataStorage_TransferProgressCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, as a read or write makes progress. */
typedef void (*TAV_PlayerDataStorage_OnFileTransferProgressCallback)(
    const TAV_PlayerDataStorage_TransferProgressCallbackInfo* Data);

/* The read data callback's answer; any other value ends the read with TAV_InvalidParameters. */
typedef enum TAV_PlayerDataStorage_EReadDataResult
{
    /* Deliver the next chunk. */
    TAV_RR_ReadMoreData = 1,
    /* End the read with TAV_PlayerDataStorage_UserErrorFromDataCallback. */
    TAV_RR_FailTransfer = 2,
    /* End the read with TAV_Canceled. */
    TAV_RR_CancelTransfer = 3
} TAV_PlayerDataStorage_EReadDataResult;

/* What the data callback of TAV_PlayerDataStorage_ReadFile receives: one decrypted chunk of the file; valid only
 * during the callback. */
typedef struct TAV_PlayerDataStorage_ReadDataCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
    /* NUL-terminated UTF-8 text. */
    const char* Filename;
    /* The decrypted size of the whole file. */
    uint32_t TotalSizeBytes;
    /* True when this chunk ends the file. */
    int32_t IsLastChunk;
    /* The chunk length bytes. */
    uint32_t ChunkLengthBytes;
    /* Valid only during the callback. */
    const void* ChunkData;
} TAV_PlayerDataStorage_ReadDataCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, with each chunk of a file being read, in order; its answer says
 * whether to go on. */
typedef TAV_PlayerDataStorage_EReadDataResult (*TAV_PlayerDataStorage_OnReadFileDataCallback)(
    const TAV_PlayerDataStorage_ReadDataCallbackInfo* Data);

/* Input of TAV_PlayerDataStorage_ReadFile; read during the call only. */
typedef struct TAV_PlayerDataStorage_ReadFileOptions
{
    /* TAV_PLAYERDATASTORAGE_READFILE_API_LATEST */
    int32_t ApiVersion;
    /* The user whose file is read. */
    TAV_ProductUserId LocalUserId;
    /* The file's name in the user's storage. */
    const char* Filename;
    /* The most bytes one data callback receives; not 0. */
    uint32_t ReadChunkLengthBytes;
    /* Receives the file's contents. */
    TAV_PlayerDataStorage_OnReadFileDataCallback DataCallback;
    /* May be null. */
    TAV_PlayerDataStorage_OnFileTransferProgressCallback ProgressCallback;
} TAV_PlayerDataStorage_ReadFileOptions;

/* What the callback of TAV_PlayerDataStorage_ReadFile receives; valid only during the callback. */
typedef struct TAV_PlayerDataStorage_ReadFileCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* As passed. */
    TAV_ProductUserId LocalUserId;
    /* Valid only during the callback. */
    const char* Filename;
} TAV_PlayerDataStorage_ReadFileCallbackInfo;
/* Called with TAV_OperationWillRetry for each retry of the download, then once with the final result. */
typedef void (*TAV_PlayerDataStorage_OnReadFileCompleteCallback)(
    const TAV_PlayerDataStorage_ReadFileCallbackInfo* Data);

/* The write data callback's answer; any other value ends the write with TAV_UnexpectedError. */
typedef enum TAV_PlayerDataStorage_EWriteDataResult
{
    /* The bytes given are part of the file; call again. */
    TAV_WR_WriteMoreData = 1,
    /* The bytes given, if any, end the file. */
    TAV_WR_FinishWriting = 2,
    /* End the write with TAV_PlayerDataStorage_UserErrorFromDataCallback. */
    TAV_WR_FailTransfer = 3,
    /* End the write with TAV_Canceled. */
    TAV_WR_CancelTransfer = 4
} TAV_PlayerDataStorage_EWriteDataResult;

/* What the data callback of TAV_PlayerDataStorage_WriteFile receives: the file, and how many bytes the buffer it fills
 * with the next chunk takes; valid only during the callback. */
typedef struct TAV_PlayerDataStorage_WriteDataCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
    /* NUL-terminated UTF-8 text. */
    const char* Filename;
    /* The buffer's capacity. */
    uint32_t BufferLengthBytes;
} TAV_PlayerDataStorage_WriteDataCallbackInfo;
/* Copies up to BufferLengthBytes into OutDataBuffer and the count into OutDataWritten (which starts at 0). */
typedef TAV_PlayerDataStorage_EWriteDataResult (*TAV_PlayerDataStorage_OnWriteFileDataCallback)(
    const TAV_PlayerDataStorage_WriteDataCallbackInfo* Data, void* OutDataBuffer, uint32_t* OutDataWritten);

/* Input of TAV_PlayerDataStorage_WriteFile; read during the call only. */
typedef struct TAV_PlayerDataStorage_WriteFileOptions
{
    /* TAV_PLAYERDATASTORAGE_WRITEFILE_API_LATEST */
    int32_t ApiVersion;
    /* The user whose file is written. */
    TAV_ProductUserId LocalUserId;
    /* The file's name in the user's storage. */
    const char* Filename;
    /* The size of the buffer each data callback fills; not 0. */
    uint32_t ChunkLengthBytes;
    /* Supplies the file's contents. */
    TAV_PlayerDataStorage_OnWriteFileDataCallback DataCallback;
    /* May be null. */
    TAV_PlayerDataStorage_OnFileTransferProgressCallback ProgressCallback;
} TAV_PlayerDataStorage_WriteFileOptions;

/* What the callback of TAV_PlayerDataStorage_WriteFile receives; valid only during the callback. */
typedef struct TAV_PlayerDataStorage_WriteFileCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_ProductUserId LocalUserId;
    /* Valid only during the callback. */
    const char* Filename;
} TAV_PlayerDataStorage_WriteFileCallbackInfo;
/* Called with TAV_OperationWillRetry for each retry of the upload, then once with the final result. */
typedef void (*TAV_PlayerDataStorage_OnWriteFileCompleteCallback)(
    const TAV_PlayerDataStorage_WriteFileCallbackInfo* Data);

/* Asks the backend for the metadata of one of the local user's files and caches it; the callback fires on a later
 * tick. */
TAV_API void TAV_PlayerDataStorage_QueryFile(TAV_HPlayerDataStorage Handle,
                                             const TAV_PlayerDataStorage_QueryFileOptions* QueryFileOptions,
                                             void* ClientData,
                                             TAV_PlayerDataStorage_OnQueryFileCompleteCallback CompletionCallback);
/* Asks the backend for the metadata of all the local user's files and caches it; the callback fires on a later tick. */
TAV_API void TAV_PlayerDataStorage_QueryFileList(
    TAV_HPlayerDataStorage Handle, const TAV_PlayerDataStorage_QueryFileListOptions* QueryFileListOptions,
    void* ClientData, TAV_PlayerDataStorage_OnQueryFileListCompleteCallback CompletionCallback);
/* Copies the cached metadata of that file; the game releases it with TAV_PlayerDataStorage_FileMetadata_Release.
 * TAV_NotFound when it is not cached. */
TAV_API TAV_EResult TAV_PlayerDataStorage_CopyFileMetadataByFilename(
    TAV_HPlayerDataStorage Handle,
    const TAV_PlayerDataStorage_CopyFileMetadataByFilenameOptions* CopyFileMetadataOptions,
    TAV_PlayerDataStorage_FileMetadata** OutMetadata);
/* The count comes back through OutFileMetadataCount. */
TAV_API TAV_EResult TAV_PlayerDataStorage_GetFileMetadataCount(
    TAV_HPlayerDataStorage Handle, const TAV_PlayerDataStorage_GetFileMetadataCountOptions* GetFileMetadataCountOptions,
    int32_t* OutFileMetadataCount);
/* Copies one file's cached metadata by index; the game releases it with TAV_PlayerDataStorage_FileMetadata_Release. */
TAV_API TAV_EResult TAV_PlayerDataStorage_CopyFileMetadataAtIndex(
    TAV_HPlayerDataStorage Handle, const TAV_PlayerDataStorage_CopyFileMetadataAtIndexOptions* CopyFileMetadataOptions,
    TAV_PlayerDataStorage_FileMetadata** OutMetadata);
/* Copies one of the local user's files to a new name on the backend; the callback fires on a later tick. */
TAV_API void TAV_PlayerDataStorage_DuplicateFile(
    TAV_HPlayerDataStorage Handle, const TAV_PlayerDataStorage_DuplicateFileOptions* DuplicateOptions, void* ClientData,
    TAV_PlayerDataStorage_OnDuplicateFileCompleteCallback CompletionCallback);
/* Deletes one of the local user's files on the backend and in the local cache; the callback fires on a later tick. */
TAV_API void TAV_PlayerDataStorage_DeleteFile(TAV_HPlayerDataStorage Handle,
                                              const TAV_PlayerDataStorage_DeleteFileOptions* DeleteOptions,
                                              void* ClientData,
                                              TAV_PlayerDataStorage_OnDeleteFileCompleteCallback CompletionCallback);
/* Null when a parameter is null (no callback) or the read is refused (its code reaches the callback). */
TAV_API TAV_HPlayerDataStorageFileTransferRequest
TAV_PlayerDataStorage_ReadFile(TAV_HPlayerDataStorage Handle, const TAV_PlayerDataStorage_ReadFileOptions* ReadOptions,
                               void* ClientData, TAV_PlayerDataStorage_OnReadFileCompleteCallback CompletionCallback);
/* As ReadFile. */
TAV_API TAV_HPlayerDataStorageFileTransferRequest TAV_PlayerDataStorage_WriteFile(
    TAV_HPlayerDataStorage Handle, const TAV_PlayerDataStorage_WriteFileOptions* WriteOptions, void* ClientData,
    TAV_PlayerDataStorage_OnWriteFileCompleteCallback CompletionCallback);
/* TAV_Success: the callback follows on a later tick; any other code: no callback. */
TAV_API TAV_EResult TAV_PlayerDataStorage_DeleteCache(
    TAV_HPlayerDataStorage Handle, const TAV_PlayerDataStorage_DeleteCacheOptions* Options, void* ClientData,
    TAV_PlayerDataStorage_OnDeleteCacheCompleteCallback CompletionCallback);
/* Frees a TAV_PlayerDataStorage_FileMetadata that a Copy function handed the game; null does nothing. */
TAV_API void TAV_PlayerDataStorage_FileMetadata_Release(TAV_PlayerDataStorage_FileMetadata* FileMetadata);

/* TAV_PlayerDataStorage_RequestInProgress, TAV_OperationWillRetry while a transfer waits for a retry, TAV_Canceled,
 * else the final result. */
TAV_API TAV_EResult
TAV_PlayerDataStorageFileTransferRequest_GetFileRequestState(TAV_HPlayerDataStorageFileTransferRequest Handle);
/* OutStringLength receives the name's length without the terminator. Size 0 with a null buffer only measures;
 * TAV_LimitExceeded when the buffer cannot hold the name and its terminator. */
TAV_API TAV_EResult TAV_PlayerDataStorageFileTransferRequest_GetFilename(
    TAV_HPlayerDataStorageFileTransferRequest Handle, int32_t FilenameStringBufferSizeBytes, char* OutStringBuffer,
    int32_t* OutStringLength);
/* TAV_Success, TAV_AlreadyPending when already canceled, TAV_NoChange when the transfer has ended. */
TAV_API TAV_EResult
TAV_PlayerDataStorageFileTransferRequest_CancelRequest(TAV_HPlayerDataStorageFileTransferRequest Handle);
/* Drops the game's request handle; the transfer goes on, and its callbacks still fire. Null does nothing. */
TAV_API void TAV_PlayerDataStorageFileTransferRequest_Release(TAV_HPlayerDataStorageFileTransferRequest Handle);

#endif /* TAV_PLAYERDATASTORAGE_H */
