/* tav_p2p.h: the P2P interface's socket id record and its NAT-type and relay-control values. */
#ifndef TAV_P2P_H
#define TAV_P2P_H

#include "tav_common.h"

#define TAV_P2P_SOCKETID_API_LATEST 1
/* Room for 32 characters and the terminating NUL. */
#define TAV_P2P_SOCKETID_SOCKETNAME_SIZE 33

/* One logical connection between two users: ApiVersion 1, Name 1 to 32 of A-Z a-z 0-9 space + - . = _ and a NUL.
 * Names compare without regard to ASCII case. */
typedef struct TAV_P2P_SocketId
{
    int32_t ApiVersion;
    char Name[TAV_P2P_SOCKETID_SOCKETNAME_SIZE];
} TAV_P2P_SocketId;

/* The kind of NAT the local network sits behind, as far as detection found out. */
typedef int32_t TAV_ENatType;
enum TAV_ENatType_Values
{
    TAV_NAT_Unknown = 0,
    TAV_NAT_Open = 1,
    TAV_NAT_Moderate = 2,
    TAV_NAT_Strict = 3
};

/* Whether connections may go, or must go, through relay servers. */
typedef int32_t TAV_ERelayControl;
enum TAV_ERelayControl_Values
{
    TAV_RC_NoRelays = 0,
    TAV_RC_AllowRelays = 1,
    TAV_RC_ForceRelays = 2
};

#endif /* TAV_P2P_H */
