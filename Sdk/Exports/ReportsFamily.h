/// \file The operations behind the Reports handle, as its wrappers call them.
#pragma once

#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/Reports/ReportsClient.h"
#include "tav_reports.h"

namespace TavExports
{
// The Reports handle is a live handle of the component; its one operation goes straight to the component's.
using ReportsObject = Vell::Tarnwick::FReportsClient;
inline Vell::Tarnwick::FReportsClient& ReportsInterface(ReportsObject& Object)
{
    return Object;
}
} // namespace TavExports
