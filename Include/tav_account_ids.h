/* tav_account_ids.h: the opaque ids of platform accounts and product users, and their text forms. */
#ifndef TAV_ACCOUNT_IDS_H
#define TAV_ACCOUNT_IDS_H

#include "tav_common.h"
#include "tav_result.h"

/* Interned handles: one id text (ASCII case ignored) gives one handle for the life of the library; null is
 * invalid. Handles of the two kinds are never interchangeable. All functions are safe on any thread. */
typedef struct TAV_VellAccountIdDetails* TAV_VellAccountId;
/* A product user: the player's identity within this product, from a Connect login. */
typedef struct TAV_ProductUserIdDetails* TAV_ProductUserId;

/* TAV_TRUE when the handle was handed out by the library and the library is initialised. */
TAV_API TAV_Bool TAV_VellAccountId_IsValid(TAV_VellAccountId AccountId);

/* Copies the id text as UTF-8 with a terminator. TAV_InvalidUser for a handle that is not valid; then
 * TAV_InvalidParameters without InOutBufferLength; TAV_LimitExceeded when OutBuffer is null or too small (nothing is
 * copied); TAV_Success. Either way *InOutBufferLength becomes the size needed, terminator included. */
TAV_API TAV_EResult TAV_VellAccountId_ToString(TAV_VellAccountId AccountId, char* OutBuffer,
                                               int32_t* InOutBufferLength);

/* The handle of a UTF-8 id text (any text, the empty one included), or null before initialisation, after
 * shutdown or for a null text. */
TAV_API TAV_VellAccountId TAV_VellAccountId_FromString(const char* AccountIdString);

/* TAV_TRUE when the handle was handed out by the library and the library is initialised. */
TAV_API TAV_Bool TAV_ProductUserId_IsValid(TAV_ProductUserId AccountId);
/* Copies the product user id text as UTF-8 with a terminator; the results and the buffer rule of
 * TAV_VellAccountId_ToString. */
TAV_API TAV_EResult TAV_ProductUserId_ToString(TAV_ProductUserId AccountId, char* OutBuffer,
                                               int32_t* InOutBufferLength);
/* The handle of a UTF-8 product user id text, or null before initialisation, after shutdown or for a null text. */
TAV_API TAV_ProductUserId TAV_ProductUserId_FromString(const char* ProductUserIdString);

#endif /* TAV_ACCOUNT_IDS_H */
