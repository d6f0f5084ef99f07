/// \file The interfaces of every built family, for the generated wrappers: for each family F a function
/// TavExports::FInterface(Handle) giving the object whose members the wrappers call.
#pragma once

#include "Sdk/Platform/Exports/PlatformFamily.h"
#include "Sdk/Platform/Exports/AuthFamily.h"
#include "Sdk/Platform/Exports/ConnectFamily.h"
#include "Sdk/Platform/Exports/CustomInvitesFamily.h"
#include "Sdk/Platform/Exports/FriendsFamily.h"
#include "Sdk/Platform/Exports/EcomFamily.h"
#include "Sdk/Platform/Exports/AchievementsFamily.h"
#include "Sdk/Platform/Exports/LeaderboardsFamily.h"
#include "Sdk/Platform/Exports/LobbyDetailsFamily.h"
#include "Sdk/Platform/Exports/LobbyFamily.h"
#include "Sdk/Platform/Exports/LobbyModificationFamily.h"
#include "Sdk/Platform/Exports/MetricsFamily.h"
#include "Sdk/Platform/Exports/PlayerDataStorageFamily.h"
#include "Sdk/Platform/Exports/PlayerDataStorageFileTransferRequestFamily.h"
#include "Sdk/Platform/Exports/ProgressionSnapshotFamily.h"
#include "Sdk/Platform/Exports/StatsFamily.h"
#include "Sdk/Platform/Exports/TitleStorageFamily.h"
#include "Sdk/Platform/Exports/UserInfoFamily.h"
#include "Sdk/Platform/Exports/PresenceFamily.h"
#include "Sdk/Platform/Exports/SessionsFamily.h"
