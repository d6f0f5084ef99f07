/// \file The test aid "SDKConfigUrl=": points the SDK configuration client at another backend (the local test
/// backend) without changing the built-in configuration text.
#pragma once

class FWideString;

// Reads "SDKConfigUrl=" from the library's command line, else from the process's own. An https URL without user
// information becomes "BaseUrl" of section "SDKConfig" and its host joins "AllowedDomains" of section "HTTP"; any
// other value is ignored. Runs once configuration has started, before any component reads those keys. Game thread.
void ApplySdkConfigUrlSwitch();
// The one Warning saying what the switch did, logged at the first TAV_Platform_Create after TAV_Initialize (the
// game's log callback cannot be installed before TAV_Initialize returns). Game thread.
void LogSdkConfigUrlSwitchOutcome();

// The host of Url when it is an https URL without user information; false otherwise.
bool ParseSdkConfigUrl(const FWideString& Url, FWideString& OutHost);
