/* tav_sdk.h: the whole C interface of the library in one include. */
#ifndef TAV_SDK_H
#define TAV_SDK_H

#include "tav_common.h"
#include "tav_result.h"
#include "tav_logging.h"
#include "tav_init.h"
#include "tav_account_ids.h"
#include "tav_platform.h"
#include "tav_integrated_platform.h"
#include "tav_auth.h"
#include "tav_connect.h"
#include "tav_ecom.h"
#include "tav_friends.h"
#include "tav_achievements.h"
#include "tav_stats.h"
#include "tav_leaderboards.h"
#include "tav_progression_snapshot.h"
#include "tav_custominvites.h"
#include "tav_p2p.h"
#include "tav_playerdatastorage.h"
#include "tav_titlestorage.h"
#include "tav_lobby.h"
#include "tav_lobbysearch.h"
#include "tav_sessions.h"
#include "tav_metrics.h"
#include "tav_userinfo.h"
#include "tav_presence.h"
#include "tav_ziderod.h"
#include "tav_audio.h"
#include "tav_broadcastaudio.h"

#endif /* TAV_SDK_H */
