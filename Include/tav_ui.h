/* tav_ui.h: the UI interface: the social overlay shown and hidden for a local user, its visibility, the toggle
 * key and button that open it, where it shows notifications, pausing it, the block, report and profile requests it
 * carries out, and the acknowledgement of the UI events other interfaces announce. */
#ifndef TAV_UI_H
#define TAV_UI_H

#include "tav_account_ids.h"
#include "tav_common.h"
#include "tav_result.h"

#define TAV_UI_SHOWFRIENDS_API_LATEST 1
#define TAV_UI_HIDEFRIENDS_API_LATEST 1
#define TAV_UI_GETFRIENDSVISIBLE_API_LATEST 1
#define TAV_UI_GETFRIENDSEXCLUSIVEINPUT_API_LATEST 1
#define TAV_UI_ADDNOTIFYDISPLAYSETTINGSUPDATED_API_LATEST 1
#define TAV_UI_SETTOGGLEFRIENDSKEY_API_LATEST 1
#define TAV_UI_GETTOGGLEFRIENDSKEY_API_LATEST 1
#define TAV_UI_SETTOGGLEFRIENDSBUTTON_API_LATEST 1
#define TAV_UI_GETTOGGLEFRIENDSBUTTON_API_LATEST 1
#define TAV_UI_SETDISPLAYPREFERENCE_API_LATEST 1
#define TAV_UI_ACKNOWLEDGEEVENTID_API_LATEST 1
#define TAV_UI_REPORTINPUTSTATE_API_LATEST 2
#define TAV_UI_PREPRESENT_API_LATEST 1
#define TAV_UI_SHOWBLOCKPLAYER_API_LATEST 1
#define TAV_UI_SHOWREPORTPLAYER_API_LATEST 1
#define TAV_UI_PAUSESOCIALOVERLAY_API_LATEST 1
#define TAV_UI_ISSOCIALOVERLAYPAUSED_API_LATEST 1
#define TAV_UI_ADDNOTIFYMEMORYMONITOR_API_LATEST 1
#define TAV_UI_SHOWNATIVEPROFILE_API_LATEST 1

/* No UI event. */
#define TAV_UI_EVENTID_INVALID 0

/* A key combination: bits 0 to 15 a key code, bits 16 to 19 the modifiers. Only Shift, Control or Alt with Space,
 * Backspace, Tab, Escape or F1 to F12 can be bound (TAV_UI_IsValidKeyCombination). */
typedef int32_t TAV_UI_EKeyCombination;
enum TAV_UI_EKeyCombination_Values
{
    TAV_UIK_None = 0,
    TAV_UIK_Space = 1,
    TAV_UIK_Backspace = 2,
    TAV_UIK_Tab = 3,
    TAV_UIK_Escape = 4,
    TAV_UIK_F1 = 66,
    TAV_UIK_F12 = 77,
    TAV_UIK_Shift = 0x10000,
    TAV_UIK_Control = 0x20000,
    TAV_UIK_Alt = 0x40000,
    TAV_UIK_Meta = 0x80000
};

/* A gamepad button combination, one bit per button. Only bits 8 to 15 can be bound, and a shoulder never alone
 * (TAV_UI_IsValidButtonCombination). */
typedef int32_t TAV_UI_EInputStateButtonFlags;
enum TAV_UI_EInputStateButtonFlags_Values
{
    TAV_UISBF_None = 0,
    TAV_UISBF_DPad_Left = 0x1,
    TAV_UISBF_DPad_Right = 0x2,
    TAV_UISBF_DPad_Down = 0x4,
    TAV_UISBF_DPad_Up = 0x8,
    TAV_UISBF_FaceButton_Left = 0x10,
    TAV_UISBF_FaceButton_Right = 0x20,
    TAV_UISBF_FaceButton_Bottom = 0x40,
    TAV_UISBF_FaceButton_Top = 0x80,
    TAV_UISBF_LeftShoulder = 0x100,
    TAV_UISBF_RightShoulder = 0x200,
    TAV_UISBF_LeftTrigger = 0x400,
    TAV_UISBF_RightTrigger = 0x800,
    TAV_UISBF_Special_Left = 0x1000,
    TAV_UISBF_Special_Right = 0x2000,
    TAV_UISBF_LeftThumbstick = 0x4000,
    TAV_UISBF_RightThumbstick = 0x8000
};

/* Where the overlay shows notifications. */
typedef int32_t TAV_UI_ENotificationLocation;
enum TAV_UI_ENotificationLocation_Values
{
    TAV_UNL_TopLeft = 0,
    TAV_UNL_TopRight = 1,
    TAV_UNL_BottomLeft = 2,
    TAV_UNL_BottomRight = 3
};

/* Input of TAV_UI_ShowFriends; read during the call only. */
typedef struct TAV_UI_ShowFriendsOptions
{
    /* TAV_UI_SHOWFRIENDS_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
} TAV_UI_ShowFriendsOptions;

/* What the callback of TAV_UI_ShowFriends receives; valid only during the callback. */
typedef struct TAV_UI_ShowFriendsCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_VellAccountId LocalUserId;
} TAV_UI_ShowFriendsCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_UI_ShowFriends completes. */
typedef void (*TAV_UI_OnShowFriendsCallback)(const TAV_UI_ShowFriendsCallbackInfo* Data);

/* Input of TAV_UI_HideFriends; read during the call only. */
typedef struct TAV_UI_HideFriendsOptions
{
    /* TAV_UI_HIDEFRIENDS_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
} TAV_UI_HideFriendsOptions;

/* What the callback of TAV_UI_HideFriends receives; valid only during the callback. */
typedef struct TAV_UI_HideFriendsCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_VellAccountId LocalUserId;
} TAV_UI_HideFriendsCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_UI_HideFriends completes. */
typedef void (*TAV_UI_OnHideFriendsCallback)(const TAV_UI_HideFriendsCallbackInfo* Data);

/* Input of TAV_UI_GetFriendsVisible; read during the call only. */
typedef struct TAV_UI_GetFriendsVisibleOptions
{
    /* TAV_UI_GETFRIENDSVISIBLE_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
} TAV_UI_GetFriendsVisibleOptions;

/* Input of TAV_UI_GetFriendsExclusiveInput; read during the call only. */
typedef struct TAV_UI_GetFriendsExclusiveInputOptions
{
    /* TAV_UI_GETFRIENDSEXCLUSIVEINPUT_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
} TAV_UI_GetFriendsExclusiveInputOptions;

/* Input of TAV_UI_AddNotifyDisplaySettingsUpdated; read during the call only. */
typedef struct TAV_UI_AddNotifyDisplaySettingsUpdatedOptions
{
    /* TAV_UI_ADDNOTIFYDISPLAYSETTINGSUPDATED_API_LATEST */
    int32_t ApiVersion;
} TAV_UI_AddNotifyDisplaySettingsUpdatedOptions;

/* What a display-settings notification receives; valid only during the callback. */
typedef struct TAV_UI_OnDisplaySettingsUpdatedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The overlay is visible. */
    TAV_Bool bIsVisible;
    /* The overlay takes the game's input. */
    TAV_Bool bIsExclusiveInput;
} TAV_UI_OnDisplaySettingsUpdatedCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, once after registration and at every change. */
typedef void (*TAV_UI_OnDisplaySettingsUpdatedCallback)(const TAV_UI_OnDisplaySettingsUpdatedCallbackInfo* Data);

/* Input of TAV_UI_SetToggleFriendsKey; read during the call only. */
typedef struct TAV_UI_SetToggleFriendsKeyOptions
{
    /* TAV_UI_SETTOGGLEFRIENDSKEY_API_LATEST */
    int32_t ApiVersion;
    /* The key combination. */
    TAV_UI_EKeyCombination KeyCombination;
} TAV_UI_SetToggleFriendsKeyOptions;

/* Input of TAV_UI_GetToggleFriendsKey; read during the call only. */
typedef struct TAV_UI_GetToggleFriendsKeyOptions
{
    /* TAV_UI_GETTOGGLEFRIENDSKEY_API_LATEST */
    int32_t ApiVersion;
} TAV_UI_GetToggleFriendsKeyOptions;

/* Input of TAV_UI_SetToggleFriendsButton; read during the call only. */
typedef struct TAV_UI_SetToggleFriendsButtonOptions
{
    /* TAV_UI_SETTOGGLEFRIENDSBUTTON_API_LATEST */
    int32_t ApiVersion;
    /* The button combination. */
    TAV_UI_EInputStateButtonFlags ButtonCombination;
} TAV_UI_SetToggleFriendsButtonOptions;

/* Input of TAV_UI_GetToggleFriendsButton; read during the call only. */
typedef struct TAV_UI_GetToggleFriendsButtonOptions
{
    /* TAV_UI_GETTOGGLEFRIENDSBUTTON_API_LATEST */
    int32_t ApiVersion;
} TAV_UI_GetToggleFriendsButtonOptions;

/* Input of TAV_UI_SetDisplayPreference; read during the call only. */
typedef struct TAV_UI_SetDisplayPreferenceOptions
{
    /* TAV_UI_SETDISPLAYPREFERENCE_API_LATEST */
    int32_t ApiVersion;
    /* The notification location. */
    TAV_UI_ENotificationLocation NotificationLocation;
} TAV_UI_SetDisplayPreferenceOptions;

/* Input of TAV_UI_AcknowledgeEventId; read during the call only. */
typedef struct TAV_UI_AcknowledgeEventIdOptions
{
    /* TAV_UI_ACKNOWLEDGEEVENTID_API_LATEST */
    int32_t ApiVersion;
    /* The event being answered. */
    TAV_UI_EventId UiEventId;
    /* How the game dealt with it. */
    TAV_EResult Result;
} TAV_UI_AcknowledgeEventIdOptions;

/* Input of TAV_UI_ReportInputState; read during the call only. */
typedef struct TAV_UI_ReportInputStateOptions
{
    /* TAV_UI_REPORTINPUTSTATE_API_LATEST */
    int32_t ApiVersion;
    /* The button down flags. */
    TAV_UI_EInputStateButtonFlags ButtonDownFlags;
    /* TAV_TRUE for accept is face button right. */
    TAV_Bool bAcceptIsFaceButtonRight;
    /* TAV_TRUE for mouse button down. */
    TAV_Bool bMouseButtonDown;
    /* The mouse pos x. */
    int32_t MousePosX;
    /* The mouse pos y. */
    int32_t MousePosY;
    /* Version 2 on: */
    int32_t GamepadIndex;
    /* The left stick x. */
    float LeftStickX;
    /* The left stick y. */
    float LeftStickY;
    /* The right stick x. */
    float RightStickX;
    /* The right stick y. */
    float RightStickY;
    /* The left trigger. */
    float LeftTrigger;
    /* The right trigger. */
    float RightTrigger;
} TAV_UI_ReportInputStateOptions;

/* Input of TAV_UI_PrePresent; read during the call only. */
typedef struct TAV_UI_PrePresentOptions
{
    /* TAV_UI_PREPRESENT_API_LATEST */
    int32_t ApiVersion;
    /* Platform data of the frame; unused here. */
    void* PlatformSpecificData;
} TAV_UI_PrePresentOptions;

/* Input of TAV_UI_ShowBlockPlayer; read during the call only. */
typedef struct TAV_UI_ShowBlockPlayerOptions
{
    /* TAV_UI_SHOWBLOCKPLAYER_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* The player the call is about. */
    TAV_VellAccountId TargetUserId;
} TAV_UI_ShowBlockPlayerOptions;

/* What the callback of TAV_UI_ShowBlockPlayer receives; valid only during the callback. */
typedef struct TAV_UI_ShowBlockPlayerCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_VellAccountId LocalUserId;
    /* The other player it is about. */
    TAV_VellAccountId TargetUserId;
} TAV_UI_ShowBlockPlayerCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_UI_ShowBlockPlayer completes. */
typedef void (*TAV_UI_OnShowBlockPlayerCallback)(const TAV_UI_ShowBlockPlayerCallbackInfo* Data);

/* Input of TAV_UI_ShowReportPlayer; read during the call only. */
typedef struct TAV_UI_ShowReportPlayerOptions
{
    /* TAV_UI_SHOWREPORTPLAYER_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* The player the call is about. */
    TAV_VellAccountId TargetUserId;
} TAV_UI_ShowReportPlayerOptions;

/* What the callback of TAV_UI_ShowReportPlayer receives; valid only during the callback. */
typedef struct TAV_UI_ShowReportPlayerCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_VellAccountId LocalUserId;
    /* The other player it is about. */
    TAV_VellAccountId TargetUserId;
} TAV_UI_ShowReportPlayerCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_UI_ShowReportPlayer completes. */
typedef void (*TAV_UI_OnShowReportPlayerCallback)(const TAV_UI_ShowReportPlayerCallbackInfo* Data);

/* Input of TAV_UI_PauseSocialOverlay; read during the call only. */
typedef struct TAV_UI_PauseSocialOverlayOptions
{
    /* TAV_UI_PAUSESOCIALOVERLAY_API_LATEST */
    int32_t ApiVersion;
    /* Exactly 1 pauses the overlay; any other value resumes it. */
    TAV_Bool bIsPaused;
} TAV_UI_PauseSocialOverlayOptions;

/* Input of TAV_UI_IsSocialOverlayPaused; read during the call only. */
typedef struct TAV_UI_IsSocialOverlayPausedOptions
{
    /* TAV_UI_ISSOCIALOVERLAYPAUSED_API_LATEST */
    int32_t ApiVersion;
} TAV_UI_IsSocialOverlayPausedOptions;

/* Input of TAV_UI_AddNotifyMemoryMonitor; read during the call only. */
typedef struct TAV_UI_AddNotifyMemoryMonitorOptions
{
    /* TAV_UI_ADDNOTIFYMEMORYMONITOR_API_LATEST */
    int32_t ApiVersion;
} TAV_UI_AddNotifyMemoryMonitorOptions;

/* What a memory-monitor notification receives; none is ever delivered on this platform. */
typedef struct TAV_UI_MemoryMonitorCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The system memory monitor report. */
    void* SystemMemoryMonitorReport;
} TAV_UI_MemoryMonitorCallbackInfo;
/* Would be called with a memory-monitor report; never called on this platform. */
typedef void (*TAV_UI_OnMemoryMonitorCallback)(const TAV_UI_MemoryMonitorCallbackInfo* Data);

/* Input of TAV_UI_ShowNativeProfile; read during the call only. */
typedef struct TAV_UI_ShowNativeProfileOptions
{
    /* TAV_UI_SHOWNATIVEPROFILE_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* The player the call is about. */
    TAV_VellAccountId TargetUserId;
} TAV_UI_ShowNativeProfileOptions;

/* What the callback of TAV_UI_ShowNativeProfile receives; valid only during the callback. */
typedef struct TAV_UI_ShowNativeProfileCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_VellAccountId LocalUserId;
    /* The other player it is about. */
    TAV_VellAccountId TargetUserId;
} TAV_UI_ShowNativeProfileCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_UI_ShowNativeProfile completes. */
typedef void (*TAV_UI_OnShowNativeProfileCallback)(const TAV_UI_ShowNativeProfileCallbackInfo* Data);

/* Shows the social overlay for a local user; completes on a later tick. */
TAV_API void TAV_UI_ShowFriends(TAV_HUI Handle, const TAV_UI_ShowFriendsOptions* Options, void* ClientData,
                                TAV_UI_OnShowFriendsCallback CompletionDelegate);

/* Hides the social overlay of a local user; completes on a later tick. */
TAV_API void TAV_UI_HideFriends(TAV_HUI Handle, const TAV_UI_HideFriendsOptions* Options, void* ClientData,
                                TAV_UI_OnHideFriendsCallback CompletionDelegate);

/* Whether the overlay is visible for the user; false when it cannot be told. */
TAV_API TAV_Bool TAV_UI_GetFriendsVisible(TAV_HUI Handle, const TAV_UI_GetFriendsVisibleOptions* Options);

/* Whether the overlay takes the user's input; false when it cannot be told. */
TAV_API TAV_Bool TAV_UI_GetFriendsExclusiveInput(TAV_HUI Handle, const TAV_UI_GetFriendsExclusiveInputOptions* Options);

/* Registers for the overlay's visibility and input changes; 0 when there is no overlay. */
TAV_API TAV_NotificationId
TAV_UI_AddNotifyDisplaySettingsUpdated(TAV_HUI Handle, const TAV_UI_AddNotifyDisplaySettingsUpdatedOptions* Options,
                                       void* ClientData, TAV_UI_OnDisplaySettingsUpdatedCallback NotificationFn);

/* Ends a display-settings registration. */
TAV_API void TAV_UI_RemoveNotifyDisplaySettingsUpdated(TAV_HUI Handle, TAV_NotificationId Id);

/* Binds the key combination that toggles the overlay (0: the configured default). */
TAV_API TAV_EResult TAV_UI_SetToggleFriendsKey(TAV_HUI Handle, const TAV_UI_SetToggleFriendsKeyOptions* Options);

/* The bound toggle key combination; 0 when none is bound. */
TAV_API TAV_UI_EKeyCombination TAV_UI_GetToggleFriendsKey(TAV_HUI Handle,
                                                          const TAV_UI_GetToggleFriendsKeyOptions* Options);

/* Whether the key combination may be bound as the toggle. */
TAV_API TAV_Bool TAV_UI_IsValidKeyCombination(TAV_HUI Handle, TAV_UI_EKeyCombination KeyCombination);

/* Binds the gamepad button combination that toggles the overlay (0: the configured default). */
TAV_API TAV_EResult TAV_UI_SetToggleFriendsButton(TAV_HUI Handle, const TAV_UI_SetToggleFriendsButtonOptions* Options);

/* The bound toggle button combination; 0 when none is bound. */
TAV_API TAV_UI_EInputStateButtonFlags
TAV_UI_GetToggleFriendsButton(TAV_HUI Handle, const TAV_UI_GetToggleFriendsButtonOptions* Options);

/* Whether the button combination may be bound as the toggle. */
TAV_API TAV_Bool TAV_UI_IsValidButtonCombination(TAV_HUI Handle, TAV_UI_EInputStateButtonFlags ButtonCombination);

/* Sets where the overlay shows notifications; TAV_NoChange when it already does. */
TAV_API TAV_EResult TAV_UI_SetDisplayPreference(TAV_HUI Handle, const TAV_UI_SetDisplayPreferenceOptions* Options);

/* Where the overlay shows notifications; TAV_UNL_BottomRight for a null handle. */
TAV_API TAV_UI_ENotificationLocation TAV_UI_GetNotificationLocationPreference(TAV_HUI Handle);

/* Tells the interface that announced a UI event how the game dealt with it. */
TAV_API TAV_EResult TAV_UI_AcknowledgeEventId(TAV_HUI Handle, const TAV_UI_AcknowledgeEventIdOptions* Options);

/* Not implemented on this platform: always TAV_NotImplemented. */
TAV_API TAV_EResult TAV_UI_ReportInputState(TAV_HUI Handle, const TAV_UI_ReportInputStateOptions* Options);

/* Not implemented on this platform: always TAV_NotImplemented. */
TAV_API TAV_EResult TAV_UI_PrePresent(TAV_HUI Handle, const TAV_UI_PrePresentOptions* Options);

/* Asks the overlay to block a user; completes on a later tick. */
TAV_API void TAV_UI_ShowBlockPlayer(TAV_HUI Handle, const TAV_UI_ShowBlockPlayerOptions* Options, void* ClientData,
                                    TAV_UI_OnShowBlockPlayerCallback CompletionDelegate);

/* Asks the overlay to report a user; completes on a later tick. */
TAV_API void TAV_UI_ShowReportPlayer(TAV_HUI Handle, const TAV_UI_ShowReportPlayerOptions* Options, void* ClientData,
                                     TAV_UI_OnShowReportPlayerCallback CompletionDelegate);

/* Pauses or resumes the social overlay. */
TAV_API TAV_EResult TAV_UI_PauseSocialOverlay(TAV_HUI Handle, const TAV_UI_PauseSocialOverlayOptions* Options);

/* Whether the social overlay is paused. */
TAV_API TAV_Bool TAV_UI_IsSocialOverlayPaused(TAV_HUI Handle, const TAV_UI_IsSocialOverlayPausedOptions* Options);

/* Memory-monitor reports do not exist on this platform: always 0. */
TAV_API TAV_NotificationId TAV_UI_AddNotifyMemoryMonitor(TAV_HUI Handle,
                                                         const TAV_UI_AddNotifyMemoryMonitorOptions* Options,
                                                         void* ClientData,
                                                         TAV_UI_OnMemoryMonitorCallback NotificationFn);

/* Ends a memory-monitor registration (none exists on this platform). */
TAV_API void TAV_UI_RemoveNotifyMemoryMonitor(TAV_HUI Handle, TAV_NotificationId Id);

/* Shows a user's profile in the integrated platform; completes on a later tick. */
TAV_API void TAV_UI_ShowNativeProfile(TAV_HUI Handle, const TAV_UI_ShowNativeProfileOptions* Options, void* ClientData,
                                      TAV_UI_OnShowNativeProfileCallback CompletionDelegate);

#endif /* TAV_UI_H */
