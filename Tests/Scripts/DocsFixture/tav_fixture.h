/* tav_fixture.h: a public header with one export left without a comment, which scripts/docs.sh must report. */
#ifndef TAV_FIXTURE_H
#define TAV_FIXTURE_H

/* A documented record. */
typedef struct TAV_Fixture_Options
{
    int ApiVersion;
} TAV_Fixture_Options;

/* A documented export. */
TAV_API int TAV_Fixture_Documented(const TAV_Fixture_Options* Options);

TAV_API int TAV_Fixture_Undocumented(const TAV_Fixture_Options* Options);

#endif
