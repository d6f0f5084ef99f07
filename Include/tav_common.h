/* tav_common.h: base types and the export macro shared by every TAV header. */
#ifndef TAV_COMMON_H
#define TAV_COMMON_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define TAV_EXTERN_C extern "C"
#else
#define TAV_EXTERN_C
#endif

#if defined(__GNUC__) || defined(__clang__)
#define TAV_API TAV_EXTERN_C __attribute__((visibility("default")))
#else
#define TAV_API TAV_EXTERN_C
#endif

/* 32-bit boolean of the C interface: 0 is false, anything else true. */
typedef int32_t TAV_Bool;
#define TAV_TRUE 1
#define TAV_FALSE 0

/* A continuance token: handed out by a login that needs an account link, valid until it is used. */
typedef struct TAV_ContinuanceTokenDetails* TAV_ContinuanceToken;

/* The library version text, for example "1.16.0-27024038". Static; never freed. */
TAV_API const char* TAV_GetVersion(void);

#endif /* TAV_COMMON_H */
