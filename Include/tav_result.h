/* tav_result.h: the result codes of every TAV call and the texts of the platform status enumerations. */
#ifndef TAV_RESULT_H
#define TAV_RESULT_H

#include "tav_common.h"

/* Outcome of an operation, grouped by thousands per interface. Values in the gaps name no code. */
typedef int32_t TAV_EResult;

/* The values of TAV_EResult. */
enum TAV_EResult_Values
{
    /* BEGIN RESULT CODES (generated from Sdk/Platform/ResultCodes.def) */
    /* general (0 to 41) */
    TAV_Success = 0,
    TAV_NoConnection = 1,
    TAV_InvalidCredentials = 2,
    TAV_InvalidUser = 3,
    TAV_InvalidAuth = 4,
    TAV_AccessDenied = 5,
    TAV_MissingPermissions = 6,
    TAV_Token_Not_Account = 7,
    TAV_TooManyRequests = 8,
    TAV_AlreadyPending = 9,
    TAV_InvalidParameters = 10,
    TAV_InvalidRequest = 11,
    TAV_UnrecognizedResponse = 12,
    TAV_IncompatibleVersion = 13,
    TAV_NotConfigured = 14,
    TAV_AlreadyConfigured = 15,
    TAV_NotImplemented = 16,
    TAV_Canceled = 17,
    TAV_NotFound = 18,
    TAV_OperationWillRetry = 19,
    TAV_NoChange = 20,
    TAV_VersionMismatch = 21,
    TAV_LimitExceeded = 22,
    TAV_Disabled = 23,
    TAV_DuplicateNotAllowed = 24,
    TAV_MissingParameters_DEPRECATED = 25,
    TAV_InvalidSandboxId = 26,
    TAV_TimedOut = 27,
    TAV_PartialResult = 28,
    TAV_Missing_Role = 29,
    TAV_Missing_Feature = 30,
    TAV_Invalid_Sandbox = 31,
    TAV_Invalid_Deployment = 32,
    TAV_Invalid_Product = 33,
    TAV_Invalid_ProductUserID = 34,
    TAV_ServiceFailure = 35,
    TAV_CacheDirectoryMissing = 36,
    TAV_CacheDirectoryInvalid = 37,
    TAV_InvalidState = 38,
    TAV_RequestInProgress = 39,
    TAV_ApplicationSuspended = 40,
    TAV_NetworkDisconnected = 41,
    /* Auth (1001 to 1090) */
    TAV_Auth_AccountLocked = 1001,
    TAV_Auth_AccountLockedForUpdate = 1002,
    TAV_Auth_InvalidRefreshToken = 1003,
    TAV_Auth_InvalidToken = 1004,
    TAV_Auth_AuthenticationFailure = 1005,
    TAV_Auth_InvalidPlatformToken = 1006,
    TAV_Auth_WrongAccount = 1007,
    TAV_Auth_WrongClient = 1008,
    TAV_Auth_FullAccountRequired = 1009,
    TAV_Auth_HeadlessAccountRequired = 1010,
    TAV_Auth_PasswordResetRequired = 1011,
    TAV_Auth_PasswordCannotBeReused = 1012,
    TAV_Auth_Expired = 1013,
    TAV_Auth_ScopeConsentRequired = 1014,
    TAV_Auth_ApplicationNotFound = 1015,
    TAV_Auth_ScopeNotFound = 1016,
    TAV_Auth_AccountFeatureRestricted = 1017,
    TAV_Auth_AccountPortalLoadError = 1018,
    TAV_Auth_CorrectiveActionRequired = 1019,
    TAV_Auth_PinGrantCode = 1020,
    TAV_Auth_PinGrantExpired = 1021,
    TAV_Auth_PinGrantPending = 1022,
    TAV_Auth_ExternalAuthNotLinked = 1030,
    TAV_Auth_ExternalAuthRevoked = 1032,
    TAV_Auth_ExternalAuthInvalid = 1033,
    TAV_Auth_ExternalAuthRestricted = 1034,
    TAV_Auth_ExternalAuthCannotLogin = 1035,
    TAV_Auth_ExternalAuthExpired = 1036,
    TAV_Auth_ExternalAuthIsLastLoginType = 1037,
    TAV_Auth_ExchangeCodeNotFound = 1040,
    TAV_Auth_OriginatingExchangeCodeSessionExpired = 1041,
    TAV_Auth_AccountNotActive = 1050,
    TAV_Auth_MFARequired = 1060,
    TAV_Auth_ParentalControls = 1070,
    TAV_Auth_NoRealId = 1080,
    TAV_Auth_UserInterfaceRequired = 1090,
    /* Friends (2000 to 2008) */
    TAV_Friends_InviteAwaitingAcceptance = 2000,
    TAV_Friends_NoInvitation = 2001,
    TAV_Friends_AlreadyFriends = 2003,
    TAV_Friends_NotFriends = 2004,
    TAV_Friends_TargetUserTooManyInvites = 2005,
    TAV_Friends_LocalUserTooManyInvites = 2006,
    TAV_Friends_TargetUserFriendLimitExceeded = 2007,
    TAV_Friends_LocalUserFriendLimitExceeded = 2008,
    /* Presence (3000 to 3008) */
    TAV_Presence_DataInvalid = 3000,
    TAV_Presence_DataLengthInvalid = 3001,
    TAV_Presence_DataKeyInvalid = 3002,
    TAV_Presence_DataKeyLengthInvalid = 3003,
    TAV_Presence_DataValueInvalid = 3004,
    TAV_Presence_DataValueLengthInvalid = 3005,
    TAV_Presence_RichTextInvalid = 3006,
    TAV_Presence_RichTextLengthInvalid = 3007,
    TAV_Presence_StatusInvalid = 3008,
    /* Ecom (4000 to 4005) */
    TAV_Ecom_EntitlementStale = 4000,
    TAV_Ecom_CatalogOfferStale = 4001,
    TAV_Ecom_CatalogItemStale = 4002,
    TAV_Ecom_CatalogOfferPriceInvalid = 4003,
    TAV_Ecom_CheckoutLoadError = 4004,
    TAV_Ecom_PurchaseProcessing = 4005,
    /* Sessions (5000 to 5019) */
    TAV_Sessions_SessionInProgress = 5000,
    TAV_Sessions_TooManyPlayers = 5001,
    TAV_Sessions_NoPermission = 5002,
    TAV_Sessions_SessionAlreadyExists = 5003,
    TAV_Sessions_InvalidLock = 5004,
    TAV_Sessions_InvalidSession = 5005,
    TAV_Sessions_SandboxNotAllowed = 5006,
    TAV_Sessions_InviteFailed = 5007,
    TAV_Sessions_InviteNotFound = 5008,
    TAV_Sessions_UpsertNotAllowed = 5009,
    TAV_Sessions_AggregationFailed = 5010,
    TAV_Sessions_HostAtCapacity = 5011,
    TAV_Sessions_SandboxAtCapacity = 5012,
    TAV_Sessions_SessionNotAnonymous = 5013,
    TAV_Sessions_OutOfSync = 5014,
    TAV_Sessions_TooManyInvites = 5015,
    TAV_Sessions_PresenceSessionExists = 5016,
    TAV_Sessions_DeploymentAtCapacity = 5017,
    TAV_Sessions_NotAllowed = 5018,
    TAV_Sessions_PlayerSanctioned = 5019,
    /* PlayerDataStorage (6000 to 6014) */
    TAV_PlayerDataStorage_FilenameInvalid = 6000,
    TAV_PlayerDataStorage_FilenameLengthInvalid = 6001,
    TAV_PlayerDataStorage_FilenameInvalidChars = 6002,
    TAV_PlayerDataStorage_FileSizeTooLarge = 6003,
    TAV_PlayerDataStorage_FileSizeInvalid = 6004,
    TAV_PlayerDataStorage_FileHandleInvalid = 6005,
    TAV_PlayerDataStorage_DataInvalid = 6006,
    TAV_PlayerDataStorage_DataLengthInvalid = 6007,
    TAV_PlayerDataStorage_StartIndexInvalid = 6008,
    TAV_PlayerDataStorage_RequestInProgress = 6009,
    TAV_PlayerDataStorage_UserThrottled = 6010,
    TAV_PlayerDataStorage_EncryptionKeyNotSet = 6011,
    TAV_PlayerDataStorage_UserErrorFromDataCallback = 6012,
    TAV_PlayerDataStorage_FileHeaderHasNewerVersion = 6013,
    TAV_PlayerDataStorage_FileCorrupted = 6014,
    /* Connect (7000 to 7008) */
    TAV_Connect_ExternalTokenValidationFailed = 7000,
    TAV_Connect_UserAlreadyExists = 7001,
    TAV_Connect_AuthExpired = 7002,
    TAV_Connect_InvalidToken = 7003,
    TAV_Connect_UnsupportedTokenType = 7004,
    TAV_Connect_LinkAccountFailed = 7005,
    TAV_Connect_ExternalServiceUnavailable = 7006,
    TAV_Connect_ExternalServiceConfigurationFailure = 7007,
    TAV_Connect_LinkAccountFailedMissingNintendoIdAccount_DEPRECATED = 7008,
    /* UI (8000) */
    TAV_UI_SocialOverlayLoadError = 8000,
    /* Lobby (9000 to 9020) */
    TAV_Lobby_NotOwner = 9000,
    TAV_Lobby_InvalidLock = 9001,
    TAV_Lobby_LobbyAlreadyExists = 9002,
    TAV_Lobby_SessionInProgress = 9003,
    TAV_Lobby_TooManyPlayers = 9004,
    TAV_Lobby_NoPermission = 9005,
    TAV_Lobby_InvalidSession = 9006,
    TAV_Lobby_SandboxNotAllowed = 9007,
    TAV_Lobby_InviteFailed = 9008,
    TAV_Lobby_InviteNotFound = 9009,
    TAV_Lobby_UpsertNotAllowed = 9010,
    TAV_Lobby_AggregationFailed = 9011,
    TAV_Lobby_HostAtCapacity = 9012,
    TAV_Lobby_SandboxAtCapacity = 9013,
    TAV_Lobby_TooManyInvites = 9014,
    TAV_Lobby_DeploymentAtCapacity = 9015,
    TAV_Lobby_NotAllowed = 9016,
    TAV_Lobby_MemberUpdateOnly = 9017,
    TAV_Lobby_PresenceLobbyExists = 9018,
    TAV_Lobby_VoiceNotEnabled = 9019,
    TAV_Lobby_PlatformNotAllowed = 9020,
    /* TitleStorage (10000 to 10003) */
    TAV_TitleStorage_UserErrorFromDataCallback = 10000,
    TAV_TitleStorage_EncryptionKeyNotSet = 10001,
    TAV_TitleStorage_FileCorrupted = 10002,
    TAV_TitleStorage_FileHeaderHasNewerVersion = 10003,
    /* Mods (11000 to 11016) */
    TAV_Mods_ModSdkProcessIsAlreadyRunning = 11000,
    TAV_Mods_ModSdkCommandIsEmpty = 11001,
    TAV_Mods_ModSdkProcessCreationFailed = 11002,
    TAV_Mods_CriticalError = 11003,
    TAV_Mods_ToolInternalError = 11004,
    TAV_Mods_IPCFailure = 11005,
    TAV_Mods_InvalidIPCResponse = 11006,
    TAV_Mods_URILaunchFailure = 11007,
    TAV_Mods_ModIsNotInstalled = 11008,
    TAV_Mods_UserDoesNotOwnTheGame = 11009,
    TAV_Mods_OfferRequestByIdInvalidResult = 11010,
    TAV_Mods_CouldNotFindOffer = 11011,
    TAV_Mods_OfferRequestByIdFailure = 11012,
    TAV_Mods_PurchaseFailure = 11013,
    TAV_Mods_InvalidGameInstallInfo = 11014,
    TAV_Mods_CannotGetManifestLocation = 11015,
    TAV_Mods_UnsupportedOS = 11016,
    /* AntiCheat (12000 to 12011) */
    TAV_AntiCheat_ClientProtectionNotAvailable = 12000,
    TAV_AntiCheat_InvalidMode = 12001,
    TAV_AntiCheat_ClientProductIdMismatch = 12002,
    TAV_AntiCheat_ClientSandboxIdMismatch = 12003,
    TAV_AntiCheat_ProtectMessageSessionKeyRequired = 12004,
    TAV_AntiCheat_ProtectMessageValidationFailed = 12005,
    TAV_AntiCheat_ProtectMessageInitializationFailed = 12006,
    TAV_AntiCheat_PeerAlreadyRegistered = 12007,
    TAV_AntiCheat_PeerNotFound = 12008,
    TAV_AntiCheat_PeerNotProtected = 12009,
    TAV_AntiCheat_ClientDeploymentIdMismatch = 12010,
    TAV_AntiCheat_DeviceIdAuthIsNotSupported = 12011,
    /* RTC (13000 to 13007) */
    TAV_RTC_TooManyParticipants = 13000,
    TAV_RTC_RoomAlreadyExists = 13001,
    TAV_RTC_UserKicked = 13002,
    TAV_RTC_UserBanned = 13003,
    TAV_RTC_RoomWasLeft = 13004,
    TAV_RTC_ReconnectionTimegateExpired = 13005,
    TAV_RTC_ShutdownInvoked = 13006,
    TAV_RTC_UserIsInBlocklist = 13007,
    /* ProgressionSnapshot (14000) */
    TAV_ProgressionSnapshot_SnapshotIdUnavailable = 14000,
    /* ZIM (15000 to 15001) */
    TAV_ZIM_ParentEmailMissing = 15000,
    TAV_ZIM_UserGraduated = 15001,
    /* Android (17000) */
    TAV_Android_JavaVMNotStored = 17000,
    /* Permission (18000 to 18006) */
    TAV_Permission_RequiredPatchAvailable = 18000,
    TAV_Permission_RequiredSystemUpdate = 18001,
    TAV_Permission_AgeRestrictionFailure = 18002,
    TAV_Permission_AccountTypeFailure = 18003,
    TAV_Permission_ChatRestriction = 18004,
    TAV_Permission_UGCRestriction = 18005,
    TAV_Permission_OnlinePlayRestricted = 18006,
    /* DesktopCrossplay (19000 to 19003) */
    TAV_DesktopCrossplay_ApplicationNotBootstrapped = 19000,
    TAV_DesktopCrossplay_ServiceNotInstalled = 19001,
    TAV_DesktopCrossplay_ServiceStartFailed = 19002,
    TAV_DesktopCrossplay_ServiceNotRunning = 19003,
    /* CustomInvites (20000) */
    TAV_CustomInvites_InviteFailed = 20000,
    /* UserInfo (22000) */
    TAV_UserInfo_BestDisplayNameIndeterminate = 22000,
    /* Unexpected failure (2147483647) */
    TAV_UnexpectedError = 2147483647,
    /* END RESULT CODES */
};

/* Focus and suspension state of the application; a new platform starts at TAV_AS_Foreground. */
typedef int32_t TAV_EApplicationStatus;
enum TAV_EApplicationStatus_Values
{
    TAV_AS_BackgroundConstrained = 0,
    TAV_AS_BackgroundUnconstrained = 1,
    TAV_AS_BackgroundSuspended = 2,
    TAV_AS_Foreground = 3
};

/* Network availability; a new platform starts at TAV_NS_Online. */
typedef int32_t TAV_ENetworkStatus;
enum TAV_ENetworkStatus_Values
{
    TAV_NS_Disabled = 0,
    TAV_NS_Offline = 1,
    TAV_NS_Online = 2
};

/* The code's constant name ("TAV_Success", ...), or "UNKNOWN_RESULT" for a value without a name.
 * Static text; never freed. */
TAV_API const char* TAV_EResult_ToString(TAV_EResult Result);

/* False only for the interim codes a callback reports while the operation goes on
 * (TAV_OperationWillRetry, TAV_Auth_PinGrantCode, TAV_Auth_MFARequired); true for every other value. */
TAV_API TAV_Bool TAV_EResult_IsOperationComplete(TAV_EResult Result);

/* Writes ByteArray as upper-case hexadecimal, two digits a byte, and a terminating zero.
 * InOutBufferLength holds the buffer's size on entry and the size needed (2 * Length + 1) on return.
 * TAV_InvalidParameters for a null pointer, a zero length or a zero buffer size (nothing written);
 * TAV_LimitExceeded when the buffer is too small (buffer untouched, needed size returned). */
TAV_API TAV_EResult TAV_ByteArray_ToString(const uint8_t* ByteArray, uint32_t Length, char* OutBuffer,
                                           uint32_t* InOutBufferLength);

/* Copies the token's text as UTF-8 with a terminating zero. InOutBufferLength holds the buffer's size on entry and
 * the size needed, terminator included, on return. TAV_InvalidParameters for a null token or length pointer;
 * TAV_LimitExceeded, copying nothing, when OutBuffer is null or too small (a size query). */
TAV_API TAV_EResult TAV_ContinuanceToken_ToString(TAV_ContinuanceToken ContinuanceToken, char* OutBuffer,
                                                  int32_t* InOutBufferLength);

/* "TAV_AS_..." for the four statuses, "Unknown" for any other value. Static text. */
TAV_API const char* TAV_EApplicationStatus_ToString(TAV_EApplicationStatus ApplicationStatus);

/* "TAV_NS_..." for the three statuses, "Unknown" for any other value. Static text. */
TAV_API const char* TAV_ENetworkStatus_ToString(TAV_ENetworkStatus NetworkStatus);

#endif /* TAV_RESULT_H */
