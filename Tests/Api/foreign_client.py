#!/usr/bin/python3
"""A game written in another language: loads libtavsdk.so with ctypes, mirrors the options records itself and drives
the library through its exported C functions only. Proves record layout, calling convention and callback lifetime
from outside C and C++. Usage: foreign_client.py <path of libtavsdk.so>"""
import ctypes
import sys
from ctypes import (CFUNCTYPE, POINTER, Structure, byref, c_char_p, c_int32, c_uint32, c_uint64, c_void_p,
                    create_string_buffer, sizeof)

SUCCESS, INVALID_PARAMETERS = 0, 10
AS_BACKGROUND_SUSPENDED, AS_FOREGROUND = 2, 3
NS_OFFLINE, NS_ONLINE = 1, 2
ALL_CATEGORIES = 0x7FFFFFFF
LEVELS = {0, 100, 200, 300, 400, 500, 600}


class LogRecord(Structure):
    _fields_ = [("CategoryName", c_char_p), ("MessageText", c_char_p), ("Level", c_int32)]


LOG_FN = CFUNCTYPE(None, POINTER(LogRecord))
SCOPE_FN = CFUNCTYPE(None, c_char_p)
THREAD_FN = CFUNCTYPE(None, c_uint32, c_char_p)


class ScopeHookOptions(Structure):
    _fields_ = [("ApiVersion", c_int32), ("BeginScope", SCOPE_FN), ("EndScope", SCOPE_FN),
                ("ThreadAdded", THREAD_FN), ("ThreadRemoved", THREAD_FN)]


class ReservedInitOptions(Structure):
    _fields_ = [("ApiVersion", c_int32), ("CallingLanguage", c_int32), ("ScopeHooks", POINTER(ScopeHookOptions)),
                ("CommandLine", c_char_p)]


class ThreadAffinityOptions(Structure):
    _fields_ = [("ApiVersion", c_int32), ("NetworkWorker", c_uint64), ("FileIo", c_uint64),
                ("WebSocketIo", c_uint64), ("PeerToPeerIo", c_uint64), ("HttpRequestIo", c_uint64),
                ("ConferenceIo", c_uint64)]


class InitializeOptions(Structure):
    _fields_ = [("ApiVersion", c_int32), ("AllocateFunction", c_void_p), ("ReallocateFunction", c_void_p),
                ("FreeFunction", c_void_p), ("ProductName", c_char_p), ("ProductVersion", c_char_p),
                ("ReservedOptions", POINTER(ReservedInitOptions)), ("SystemOptions", c_void_p),
                ("ThreadAffinity", POINTER(ThreadAffinityOptions))]


class ClientCredentials(Structure):
    _fields_ = [("ClientId", c_char_p), ("ClientSecret", c_char_p)]


class PlatformOptions(Structure):
    _fields_ = [("ApiVersion", c_int32), ("Reserved", c_void_p), ("ProductId", c_char_p), ("SandboxId", c_char_p),
                ("ClientCredentials", ClientCredentials), ("IsServer", c_int32), ("EncryptionKey", c_char_p),
                ("OverrideCountryCode", c_char_p), ("OverrideLocaleCode", c_char_p), ("DeploymentId", c_char_p),
                ("Flags", c_uint64), ("CacheDirectory", c_char_p), ("TickBudgetInMilliseconds", c_uint32),
                ("RTCOptions", c_void_p), ("IntegratedPlatformOptionsContainerHandle", c_void_p),
                ("InitOnlyValue", c_uint64)]


failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def declare(lib):
    signatures = {
        "TAV_Initialize": (c_int32, [POINTER(InitializeOptions)]),
        "TAV_Shutdown": (c_int32, []),
        "TAV_Logging_SetCallback": (c_int32, [LOG_FN]),
        "TAV_Logging_SetLogLevel": (c_int32, [c_int32, c_int32]),
        "TAV_BeginScopeEvent": (None, [c_char_p]),
        "TAV_EndScopeEvent": (None, [c_char_p]),
        "TAV_Platform_Create": (c_void_p, [POINTER(PlatformOptions)]),
        "TAV_Platform_Release": (None, [c_void_p]),
        "TAV_Platform_Tick": (None, [c_void_p]),
        "TAV_Platform_GetAuthInterface": (c_void_p, [c_void_p]),
        "TAV_Platform_GetRTCInterface": (c_void_p, [c_void_p]),
        "TAV_Platform_SetApplicationStatus": (c_int32, [c_void_p, c_int32]),
        "TAV_Platform_GetApplicationStatus": (c_int32, [c_void_p]),
        "TAV_Platform_SetNetworkStatus": (c_int32, [c_void_p, c_int32]),
        "TAV_Platform_GetNetworkStatus": (c_int32, [c_void_p]),
        "TAV_Platform_GetOverrideCountryCode": (c_int32, [c_void_p, c_char_p, POINTER(c_int32)]),
        "TAV_Platform_SetOverrideCountryCode": (c_int32, [c_void_p, c_char_p]),
        "TAV_Platform_GetActiveCountryCode": (c_int32, [c_void_p, c_void_p, c_char_p, POINTER(c_int32)]),
        "TAV_EApplicationStatus_ToString": (c_char_p, [c_int32]),
        "TAV_ENetworkStatus_ToString": (c_char_p, [c_int32]),
        "TAV_EResult_ToString": (c_char_p, [c_int32]),
        "TAV_VellAccountId_FromString": (c_void_p, [c_char_p]),
        "TAV_VellAccountId_IsValid": (c_int32, [c_void_p]),
        "TAV_VellAccountId_ToString": (c_int32, [c_void_p, c_char_p, POINTER(c_int32)]),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes


def main():
    lib = ctypes.CDLL(sys.argv[1])
    declare(lib)
    check(sizeof(InitializeOptions) == 72 and sizeof(PlatformOptions) == 136, "record sizes of the x86-64 C layout")

    records = []
    every_record = []
    scopes = []

    @LOG_FN
    def on_log(record):
        # Copied at once: the record and its texts live only during the call.
        copy = (record.contents.CategoryName, record.contents.MessageText, record.contents.Level)
        records.append(copy)
        every_record.append(copy)

    @SCOPE_FN
    def on_begin(name):
        scopes.append(("begin", name))

    @SCOPE_FN
    def on_end(name):
        scopes.append(("end", name))

    hooks = ScopeHookOptions(1, on_begin, on_end, THREAD_FN(), THREAD_FN())
    reserved = ReservedInitOptions(2, 0, ctypes.pointer(hooks), None)
    affinity = ThreadAffinityOptions(2, 0, 0, 0, 0, 0, 0)
    init = InitializeOptions(4, None, None, None, b"Foreign Client", b"1.0", ctypes.pointer(reserved), None,
                             ctypes.pointer(affinity))
    check(lib.TAV_Initialize(byref(init)) == SUCCESS, "initialise with scope hooks and affinity records")
    check(lib.TAV_Logging_SetCallback(on_log) == SUCCESS, "log callback")
    check(lib.TAV_Logging_SetLogLevel(ALL_CATEGORIES, 400) == SUCCESS, "log level")

    lib.TAV_BeginScopeEvent(b"ForeignClient.Setup")
    lib.TAV_EndScopeEvent(b"ForeignClient.Setup")
    check(("begin", b"ForeignClient.Setup") in scopes and ("end", b"ForeignClient.Setup") in scopes,
          "the game's scopes reach its own hooks")

    options = PlatformOptions()
    options.ApiVersion = 13
    options.ProductId = b"foreign-product"
    options.SandboxId = b"foreign-sandbox"
    options.DeploymentId = b"foreign-deployment"
    options.ClientCredentials = ClientCredentials(b"foreign-client", b"foreign-secret")
    options.OverrideCountryCode = b"FI"
    options.InitOnlyValue = 0x0123456789ABCDEF
    platform = lib.TAV_Platform_Create(byref(options))
    check(bool(platform), "platform created")
    if not platform:
        return
    for _ in range(3):
        lib.TAV_Platform_Tick(platform)
    check(any(b"booting at" in text for _, text, _ in records), "boot lines reach the log callback")

    check(bool(lib.TAV_Platform_GetAuthInterface(platform)), "Auth interface handle")
    check(lib.TAV_Platform_GetRTCInterface(platform) is None, "no RTC interface without RTC options")

    check(lib.TAV_Platform_SetApplicationStatus(platform, AS_BACKGROUND_SUSPENDED) == SUCCESS, "set app status")
    status = lib.TAV_Platform_GetApplicationStatus(platform)
    check(lib.TAV_EApplicationStatus_ToString(status) == b"TAV_AS_BackgroundSuspended", "read app status")
    check(lib.TAV_Platform_SetApplicationStatus(platform, AS_FOREGROUND) == SUCCESS, "back to the foreground")
    check(lib.TAV_Platform_SetNetworkStatus(platform, NS_OFFLINE) == SUCCESS, "set network status")
    check(lib.TAV_ENetworkStatus_ToString(lib.TAV_Platform_GetNetworkStatus(platform)) == b"TAV_NS_Offline",
          "read network status")
    check(lib.TAV_Platform_SetNetworkStatus(platform, NS_ONLINE) == SUCCESS, "back online")

    # The options' country code, placed by this script's own record layout, comes back through buffer and length.
    buffer = create_string_buffer(16)
    length = c_int32(16)
    check(lib.TAV_Platform_GetOverrideCountryCode(platform, buffer, byref(length)) == SUCCESS, "copy country code")
    check(buffer.value == b"FI" and length.value == 3, f"country code FI, length 3: {buffer.value} {length.value}")
    check(lib.TAV_Platform_SetOverrideCountryCode(platform, b"SE") == SUCCESS, "set country code")
    length = c_int32(16)
    lib.TAV_Platform_GetOverrideCountryCode(platform, buffer, byref(length))
    check(buffer.value == b"SE", "country code SE")

    account_text = b"00112233445566778899aabbccddeeff"
    account = lib.TAV_VellAccountId_FromString(account_text)
    check(lib.TAV_VellAccountId_IsValid(account) == 1, "account id valid")
    length = c_int32(64)
    id_buffer = create_string_buffer(64)
    check(lib.TAV_VellAccountId_ToString(account, id_buffer, byref(length)) == SUCCESS, "account id as text")
    check(id_buffer.value == account_text, "account id round trip")

    # Nulls: the shape's answer and the wrapper's own report.
    del records[:]
    lib.TAV_Platform_Tick(None)
    check(lib.TAV_Platform_SetOverrideCountryCode(platform, None) == INVALID_PARAMETERS, "null country code")
    check(lib.TAV_Platform_GetActiveCountryCode(platform, account, buffer, None) == INVALID_PARAMETERS,
          "null length")
    check(lib.TAV_Platform_GetApplicationStatus(None) == 0, "null handle: status 0")
    check(lib.TAV_Platform_GetNetworkStatus(None) == 0, "null handle: network status 0")
    reports = [(c, t, l) for c, t, l in records if t.endswith(b" - One or more parameters are null")]
    check([t.split(b" ")[0] for _, t, _ in reports] == [
        b"TAV_Platform_Tick", b"TAV_Platform_SetOverrideCountryCode", b"TAV_Platform_GetActiveCountryCode",
        b"TAV_Platform_GetApplicationStatus", b"TAV_Platform_GetNetworkStatus"], f"one report per null: {reports}")
    check(all(c == b"LogTAV" and l == 200 for c, _, l in reports), "reports in LogTAV at Error")

    lib.TAV_Platform_Release(platform)
    check(lib.TAV_Shutdown() == SUCCESS, "shut down")

    # Every record the library sent was whole: a category, UTF-8 text and a known level.
    for category, text, level in every_record:
        check(category is not None and category.decode("utf-8").startswith("Log"), f"category {category!r}")
        check(text is not None and text.decode("utf-8") is not None, "text")
        check(level in LEVELS, f"level {level}")
    print(f"{len(every_record)} log records, {len(scopes)} scope events")


if __name__ == "__main__":
    main()
    if failures:
        print(f"{len(failures)} checks failed")
        sys.exit(1)
    print("foreign client: all checks passed")
