/* tav_titlestorage.h: the TitleStorage interface: the read-only files the product publishes for every player, their
 * metadata queried by name or by tags into one cache shared by all local users and copied out, files read chunk by
 * chunk through a local encrypted cache, and that cache deleted. File names are 1 to 64 bytes of letters, digits and
 * ! ' ( ) - . / _, not beginning with "/"; tags may also hold "*"; ASCII case is ignored. LocalUserId is optional
 * everywhere. Every result but a null parameter's reaches the callback on a later TAV_Platform_Tick. */
#ifndef TAV_TITLESTORAGE_H
#define TAV_TITLESTORAGE_H

#include "tav_account_ids.h"
#include "tav_common.h"
#include "tav_result.h"

#define TAV_TITLESTORAGE_QUERYFILE_API_LATEST 1
#define TAV_TITLESTORAGE_QUERYFILELIST_API_LATEST 1
#define TAV_TITLESTORAGE_GETFILEMETADATACOUNT_API_LATEST 1
#define TAV_TITLESTORAGE_COPYFILEMETADATAATINDEX_API_LATEST 1
#define TAV_TITLESTORAGE_COPYFILEMETADATABYFILENAME_API_LATEST 1
#define TAV_TITLESTORAGE_READFILE_API_LATEST 1
#define TAV_TITLESTORAGE_DELETECACHE_API_LATEST 1
#define TAV_TITLESTORAGE_FILEMETADATA_API_LATEST 2

/* The longest file name in bytes. */
#define TAV_TITLESTORAGE_FILENAME_MAX_LENGTH_BYTES 64

/* One title file read in progress (TAV_TitleStorage_ReadFile); released by the game with
 * TAV_TitleStorageFileTransferRequest_Release. */
typedef struct TAV_TitleStorageFileTransferRequestHandle* TAV_HTitleStorageFileTransferRequest;

/* Released with TAV_TitleStorage_FileMetadata_Release. */
typedef struct TAV_TitleStorage_FileMetadata
{
    /* TAV_TITLESTORAGE_FILEMETADATA_API_LATEST */
    int32_t ApiVersion;
    /* The stored (encrypted) size; 0 when the backend gave none. */
    uint32_t FileSizeBytes;
    /* Empty when unknown. */
    const char* MD5Hash;
    /* A new copy of the name of the record's key; "" when it is empty. */
    const char* Filename;
    /* The record's value. */
    uint32_t UnencryptedDataSizeBytes;
} TAV_TitleStorage_FileMetadata;

/* Input of TAV_TitleStorage_QueryFile; read during the call only. */
typedef struct TAV_TitleStorage_QueryFileOptions
{
    /* TAV_TITLESTORAGE_QUERYFILE_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The filename (UTF-8 text). */
    const char* Filename;
} TAV_TitleStorage_QueryFileOptions;

/* What the callback of TAV_TitleStorage_QueryFile receives; valid only during the callback. */
typedef struct TAV_TitleStorage_QueryFileCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_ProductUserId LocalUserId;
} TAV_TitleStorage_QueryFileCallbackInfo;
/* Called once per retry with TAV_OperationWillRetry, then once with the final result. */
typedef void (*TAV_TitleStorage_OnQueryFileCompleteCallback)(const TAV_TitleStorage_QueryFileCallbackInfo* Data);

/* Input of TAV_TitleStorage_QueryFileList; read during the call only. */
typedef struct TAV_TitleStorage_QueryFileListOptions
{
    /* TAV_TITLESTORAGE_QUERYFILELIST_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The files carrying any of these tags; the answer replaces the whole cache. */
    const char* const* ListOfTags;
    /* The number of entries in ListOfTags. */
    uint32_t ListOfTagsCount;
} TAV_TitleStorage_QueryFileListOptions;

/* What the callback of TAV_TitleStorage_QueryFileList receives; valid only during the callback. */
typedef struct TAV_TitleStorage_QueryFileListCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_ProductUserId LocalUserId;
    /* The file count. */
    uint32_t FileCount;
} TAV_TitleStorage_QueryFileListCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_TitleStorage_QueryFileList completes; the record is
 * valid only during the call. */
typedef void (*TAV_TitleStorage_OnQueryFileListCompleteCallback)(
    const TAV_TitleStorage_QueryFileListCallbackInfo* Data);

/* Input of TAV_TitleStorage_GetFileMetadataCount; read during the call only. */
typedef struct TAV_TitleStorage_GetFileMetadataCountOptions
{
    /* TAV_TITLESTORAGE_GETFILEMETADATACOUNT_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
} TAV_TitleStorage_GetFileMetadataCountOptions;

/* Input of TAV_TitleStorage_CopyFileMetadataAtIndex; read during the call only. */
typedef struct TAV_TitleStorage_CopyFileMetadataAtIndexOptions
{
    /* TAV_TITLESTORAGE_COPYFILEMETADATAATINDEX_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* In the order the files were first added to the cache. */
    uint32_t Index;
} TAV_TitleStorage_CopyFileMetadataAtIndexOptions;

/* Input of TAV_TitleStorage_CopyFileMetadataByFilename; read during the call only. */
typedef struct TAV_TitleStorage_CopyFileMetadataByFilenameOptions
{
    /* TAV_TITLESTORAGE_COPYFILEMETADATABYFILENAME_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The filename (UTF-8 text). */
    const char* Filename;
} TAV_TitleStorage_CopyFileMetadataByFilenameOptions;

/* The data callback's answer; any other value ends the read with TAV_InvalidParameters. */
typedef int32_t TAV_TitleStorage_EReadDataResult;
enum TAV_TitleStorage_EReadDataResult_Values
{
    /* Deliver the next chunk. */
    TAV_TitleStorage_ReadMoreData = 1,
    /* End the read with TAV_TitleStorage_UserErrorFromDataCallback. */
    TAV_TitleStorage_FailTransfer = 2,
    /* End the read with TAV_Canceled. */
    TAV_TitleStorage_CancelTransfer = 3
};

/* What the data callback of TAV_TitleStorage_ReadFile receives: one decrypted chunk of the file; valid only during
 * the callback. */
typedef struct TAV_TitleStorage_ReadDataCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
    /* NUL-terminated UTF-8 text. */
    const char* Filename;
    /* The decrypted size of the whole file. */
    uint32_t TotalSizeBytes;
    /* Int32 boolean: true when this chunk's offset plus its length equals TotalSizeBytes. */
    int32_t IsLastChunk;
    /* The chunk length bytes. */
    uint32_t ChunkLengthBytes;
    /* Valid only during the callback. */
    const void* ChunkData;
} TAV_TitleStorage_ReadDataCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, with each chunk of a file being read, in order; its answer says
 * whether to go on. */
typedef TAV_TitleStorage_EReadDataResult (*TAV_TitleStorage_OnReadFileDataCallback)(
    const TAV_TitleStorage_ReadDataCallbackInfo* Data);

/* What the progress callback of TAV_TitleStorage_ReadFile receives; valid only during the callback. */
typedef struct TAV_TitleStorage_TransferProgressCallbackInfo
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
} TAV_TitleStorage_TransferProgressCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, as a file read makes progress. */
typedef void (*TAV_TitleStorage_OnFileTransferProgressCallback)(
    const TAV_TitleStorage_TransferProgressCallbackInfo* Data);

/* Input of TAV_TitleStorage_ReadFile; read during the call only. */
typedef struct TAV_TitleStorage_ReadFileOptions
{
    /* TAV_TITLESTORAGE_READFILE_API_LATEST */
    int32_t ApiVersion;
    /* Optional; may be null. */
    TAV_ProductUserId LocalUserId;
    /* The file's name in title storage. */
    const char* Filename;
    /* The most bytes one data callback receives; not 0. */
    uint32_t ReadChunkLengthBytes;
    /* Required. */
    TAV_TitleStorage_OnReadFileDataCallback DataCallback;
    /* May be null. */
    TAV_TitleStorage_OnFileTransferProgressCallback ProgressCallback;
} TAV_TitleStorage_ReadFileOptions;

/* What the callback of TAV_TitleStorage_ReadFile receives; valid only during the callback. */
typedef struct TAV_TitleStorage_ReadFileCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* As passed in the options. */
    TAV_ProductUserId LocalUserId;
    /* Valid only during the callback. */
    const char* Filename;
} TAV_TitleStorage_ReadFileCallbackInfo;
/* Called with TAV_OperationWillRetry whenever the download is retried, then once with the final result. */
typedef void (*TAV_TitleStorage_OnReadFileCompleteCallback)(const TAV_TitleStorage_ReadFileCallbackInfo* Data);

/* Input of TAV_TitleStorage_DeleteCache; read during the call only. */
typedef struct TAV_TitleStorage_DeleteCacheOptions
{
    /* TAV_TITLESTORAGE_DELETECACHE_API_LATEST */
    int32_t ApiVersion;
    /* Product user id handle, optional. */
    TAV_ProductUserId LocalUserId;
} TAV_TitleStorage_DeleteCacheOptions;

/* What the callback of TAV_TitleStorage_DeleteCache receives; valid only during the callback. */
typedef struct TAV_TitleStorage_DeleteCacheCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_ProductUserId LocalUserId;
} TAV_TitleStorage_DeleteCacheCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_TitleStorage_DeleteCache completes; the record is
 * valid only during the call. */
typedef void (*TAV_TitleStorage_OnDeleteCacheCompleteCallback)(const TAV_TitleStorage_DeleteCacheCallbackInfo* Data);

/* Asks the backend for one file's metadata and caches it; the callback fires on a later tick. */
TAV_API void TAV_TitleStorage_QueryFile(TAV_HTitleStorage Handle, const TAV_TitleStorage_QueryFileOptions* Options,
                                        void* ClientData,
                                        TAV_TitleStorage_OnQueryFileCompleteCallback CompletionCallback);
/* Asks the backend for the metadata of every file carrying one of the tags and caches it; the callback fires on a
 * later tick. */
TAV_API void TAV_TitleStorage_QueryFileList(TAV_HTitleStorage Handle,
                                            const TAV_TitleStorage_QueryFileListOptions* Options, void* ClientData,
                                            TAV_TitleStorage_OnQueryFileListCompleteCallback CompletionCallback);
/* Copies the cached metadata of that file; the game releases it with TAV_TitleStorage_FileMetadata_Release.
 * TAV_NotFound when it is not cached. */
TAV_API TAV_EResult TAV_TitleStorage_CopyFileMetadataByFilename(
    TAV_HTitleStorage Handle, const TAV_TitleStorage_CopyFileMetadataByFilenameOptions* Options,
    TAV_TitleStorage_FileMetadata** OutMetadata);
/* The number of files in the cache, the same for every local user. */
TAV_API uint32_t TAV_TitleStorage_GetFileMetadataCount(TAV_HTitleStorage Handle,
                                                       const TAV_TitleStorage_GetFileMetadataCountOptions* Options);
/* Copies one file's cached metadata by index; the game releases it with TAV_TitleStorage_FileMetadata_Release. */
TAV_API TAV_EResult TAV_TitleStorage_CopyFileMetadataAtIndex(
    TAV_HTitleStorage Handle, const TAV_TitleStorage_CopyFileMetadataAtIndexOptions* Options,
    TAV_TitleStorage_FileMetadata** OutMetadata);
/* A request handle (released with TAV_TitleStorageFileTransferRequest_Release; the read goes on), or null when the
 * read was refused: the refusal reaches the completion callback on a later tick. */
TAV_API TAV_HTitleStorageFileTransferRequest
TAV_TitleStorage_ReadFile(TAV_HTitleStorage Handle, const TAV_TitleStorage_ReadFileOptions* Options, void* ClientData,
                          TAV_TitleStorage_OnReadFileCompleteCallback CompletionCallback);
/* TAV_Success: the callback follows once the cache is empty. Anything else is the answer; no callback follows. */
TAV_API TAV_EResult TAV_TitleStorage_DeleteCache(TAV_HTitleStorage Handle,
                                                 const TAV_TitleStorage_DeleteCacheOptions* Options, void* ClientData,
                                                 TAV_TitleStorage_OnDeleteCacheCompleteCallback CompletionCallback);
/* Frees a TAV_TitleStorage_FileMetadata that a Copy function handed the game; null does nothing. */
TAV_API void TAV_TitleStorage_FileMetadata_Release(TAV_TitleStorage_FileMetadata* FileMetadata);

/* TAV_RequestInProgress, TAV_OperationWillRetry while a download waits for its retry, TAV_Canceled, or the final
 * result. */
TAV_API TAV_EResult
TAV_TitleStorageFileTransferRequest_GetFileRequestState(TAV_HTitleStorageFileTransferRequest Handle);
/* OutStringLength gets the name's length without the terminator; a null buffer only measures; a buffer smaller than
 * the length plus one gives TAV_LimitExceeded. */
TAV_API TAV_EResult TAV_TitleStorageFileTransferRequest_GetFilename(TAV_HTitleStorageFileTransferRequest Handle,
                                                                    uint32_t FilenameStringBufferSizeBytes,
                                                                    char* OutStringBuffer, int32_t* OutStringLength);
/* TAV_Success, TAV_AlreadyPending when already canceled, TAV_NoChange once finished. */
TAV_API TAV_EResult TAV_TitleStorageFileTransferRequest_CancelRequest(TAV_HTitleStorageFileTransferRequest Handle);
/* Drops the game's request handle; the read goes on, and its callbacks still fire. Null does nothing. */
TAV_API void TAV_TitleStorageFileTransferRequest_Release(TAV_HTitleStorageFileTransferRequest Handle);

#endif
