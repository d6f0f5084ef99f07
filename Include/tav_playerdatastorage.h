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
    const char* Filename;
    /* Seconds since 1970-01-01 00:00 UTC; -1 when unknown. */
    int64_t LastModifiedTime;
    uint32_t UnencryptedDataSizeBytes;
} TAV_PlayerDataStorage_FileMetadata;

typedef struct TAV_PlayerDataStorage_QueryFileOptions
{
    /* TAV_PLAYERDATASTORAGE_QUERYFILE_API_LATEST */
    int32_t ApiVersion;
    TAV_ProductUserId LocalUserId;
    const char* Filename;
} TAV_PlayerDataStorage_QueryFileOptions;

typedef struct TAV_PlayerDataStorage_QueryFileCallbackInfo
{
    TAV_EResult ResultCode;
    void* ClientData;
    TAV_ProductUserId LocalUserId;
} TAV_PlayerDataStorage_QueryFileCallbackInfo;
/* Called once per retry with TAV_OperationWillRetry, then once with the final result. */
typedef void (*TAV_PlayerDataStorage_OnQueryFileCompleteCallback)(
    const TAV_PlayerDataStorage_QueryFileCallbackInfo* Data);

typedef struct TAV_PlayerDataStorage_QueryFileListOptions
{
    /* TAV_PLAYERDATASTORAGE_QUERYFILELIST_API_LATEST; version 2 answers an empty list with TAV_Success. */
    int32_t ApiVersion;
    TAV_ProductUserId LocalUserId;
} TAV_PlayerDataStorage_QueryFileListOptions;

typedef struct TAV_PlayerDataStorage_QueryFileListCallbackInfo
{
    TAV_EResult ResultCode;
    void* ClientData;
    TAV_ProductUserId LocalUserId;
    uint32_t FileCount;
} TAV_PlayerDataStorage_QueryFileListCallbackInfo;
typedef void (*TAV_PlayerDataStorage_OnQueryFileListCompleteCallback)(
    const TAV_PlayerDataStorage_QueryFileListCallbackInfo* Data);

typedef struct TAV_PlayerDataStorage_GetFileMetadataCountOptions
{
    /* TAV_PLAYERDATASTORAGE_GETFILEMETADATACOUNT_API_LATEST */
    int32_t ApiVersion;
    TAV_ProductUserId LocalUserId;
} TAV_PlayerDataStorage_GetFileMetadataCountOptions;

typedef struct TAV_PlayerDataStorage_CopyFileMetadataAtIndexOptions
{
    /* TAV_PLAYERDATASTORAGE_COPYFILEMETADATAATINDEX_API_LATEST */
    int32_t ApiVersion;
    TAV_ProductUserId LocalUserId;
    /* In file-name order (ASCII case ignored). */
    int32_t Index;
} TAV_PlayerDataStorage_CopyFileMetadataAtIndexOptions;

typedef struct TAV_PlayerDataStorage_CopyFileMetadataByFilenameOptions
{
    /* TAV_PLAYERDATASTORAGE_COPYFILEMETADATABYFILENAME_API_LATEST */
    int32_t ApiVersion;
    TAV_ProductUserId LocalUserId;
    const char* Filename;
} TAV_PlayerDataStorage_CopyFileMetadataByFilenameOptions;

typedef struct TAV_PlayerDataStorage_DuplicateFileOptions
{
    /* TAV_PLAYERDATASTORAGE_DUPLICATEFILE_API_LATEST */
    int32_t ApiVersion;
    TAV_ProductUserId LocalUserId;
    const char* SourceFilename;
    const char* DestinationFilename;
} TAV_PlayerDataStorage_DuplicateFileOptions;

typedef struct TAV_PlayerDataStorage_DuplicateFileCallbackInfo
{
    TAV_EResult ResultCode;
    void* ClientData;
    TAV_ProductUserId LocalUserId;
} TAV_PlayerDataStorage_DuplicateFileCallbackInfo;
typedef void (*TAV_PlayerDataStorage_OnDuplicateFileCompleteCallback)(
    const TAV_PlayerDataStorage_DuplicateFileCallbackInfo* Data);

typedef struct TAV_PlayerDataStorage_DeleteFileOptions
{
    /* TAV_PLAYERDATASTORAGE_DELETEFILE_API_LATEST */
    int32_t ApiVersion;
    TAV_ProductUserId LocalUserId;
    const char* Filename;
} TAV_PlayerDataStorage_DeleteFileOptions;

typedef struct TAV_PlayerDataStorage_DeleteFileCallbackInfo
{
    TAV_EResult ResultCode;
    void* ClientData;
    TAV_ProductUserId LocalUserId;
} TAV_PlayerDataStorage_DeleteFileCallbackInfo;
typedef void (*TAV_PlayerDataStorage_OnDeleteFileCompleteCallback)(
    const TAV_PlayerDataStorage_DeleteFileCallbackInfo* Data);

typedef struct TAV_PlayerDataStorage_DeleteCacheOptions
{
    /* TAV_PLAYERDATASTORAGE_DELETECACHE_API_LATEST */
    int32_t ApiVersion;
    TAV_ProductUserId LocalUserId;
} TAV_PlayerDataStorage_DeleteCacheOptions;

typedef struct TAV_PlayerDataStorage_DeleteCacheCallbackInfo
{
    TAV_EResult ResultCode;
    void* ClientData;
    TAV_ProductUserId LocalUserId;
} TAV_PlayerDataStorage_DeleteCacheCallbackInfo;
typedef void (*TAV_PlayerDataStorage_OnDeleteCacheCompleteCallback)(
    const TAV_PlayerDataStorage_DeleteCacheCallbackInfo* Data);

TAV_API void TAV_PlayerDataStorage_QueryFile(TAV_HPlayerDataStorage Handle,
                                             const TAV_PlayerDataStorage_QueryFileOptions* QueryFileOptions,
                                             void* ClientData,
                                             TAV_PlayerDataStorage_OnQueryFileCompleteCallback CompletionCallback);
TAV_API void TAV_PlayerDataStorage_QueryFileList(
    TAV_HPlayerDataStorage Handle, const TAV_PlayerDataStorage_QueryFileListOptions* QueryFileListOptions,
    void* ClientData, TAV_PlayerDataStorage_OnQueryFileListCompleteCallback CompletionCallback);
TAV_API TAV_EResult TAV_PlayerDataStorage_CopyFileMetadataByFilename(
    TAV_HPlayerDataStorage Handle, const TAV_PlayerDataStorage_CopyFileMetadataByFilenameOptions* CopyFileMetadataOptions,
    TAV_PlayerDataStorage_FileMetadata** OutMetadata);
/* The count comes back through OutFileMetadataCount. */
TAV_API TAV_EResult TAV_PlayerDataStorage_GetFileMetadataCount(
    TAV_HPlayerDataStorage Handle, const TAV_PlayerDataStorage_GetFileMetadataCountOptions* GetFileMetadataCountOptions,
    int32_t* OutFileMetadataCount);
TAV_API TAV_EResult TAV_PlayerDataStorage_CopyFileMetadataAtIndex(
    TAV_HPlayerDataStorage Handle, const TAV_PlayerDataStorage_CopyFileMetadataAtIndexOptions* CopyFileMetadataOptions,
    TAV_PlayerDataStorage_FileMetadata** OutMetadata);
TAV_API void TAV_PlayerDataStorage_DuplicateFile(
    TAV_HPlayerDataStorage Handle, const TAV_PlayerDataStorage_DuplicateFileOptions* DuplicateOptions,
    void* ClientData, TAV_PlayerDataStorage_OnDuplicateFileCompleteCallback CompletionCallback);
TAV_API void TAV_PlayerDataStorage_DeleteFile(TAV_HPlayerDataStorage Handle,
                                              const TAV_PlayerDataStorage_DeleteFileOptions* DeleteOptions,
                                              void* ClientData,
                                              TAV_PlayerDataStorage_OnDeleteFileCompleteCallback CompletionCallback);
/* TAV_Success: the callback follows on a later tick; any other code: no callback. */
TAV_API TAV_EResult TAV_PlayerDataStorage_DeleteCache(
    TAV_HPlayerDataStorage Handle, const TAV_PlayerDataStorage_DeleteCacheOptions* Options, void* ClientData,
    TAV_PlayerDataStorage_OnDeleteCacheCompleteCallback CompletionCallback);
TAV_API void TAV_PlayerDataStorage_FileMetadata_Release(TAV_PlayerDataStorage_FileMetadata* FileMetadata);

#endif /* TAV_PLAYERDATASTORAGE_H */
