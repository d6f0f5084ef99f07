/* Analytics: what the backend's analytics sink received, once the platform's release has sent its final uploads.
 * Read with curl, started directly (no shell), so the URL is only ever an argument. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Sample.h"

static int CountOccurrences(const char* Text, const char* Needle)
{
    int Found = 0;
    const char* At = Text;
    while ((At = strstr(At, Needle)) != NULL)
    {
        ++Found;
        At += strlen(Needle);
    }
    return Found;
}

/* The sink's whole answer, or NULL; the caller frees it. */
static char* ReadAnalyticsSink(const char* BackendUrl)
{
    char Url[512];
    char Chunk[4096];
    char* Text = NULL;
    size_t Size = 0;
    ssize_t Read;
    int Pipe[2];
    pid_t Child;
    const char* Certificates = getenv("SSL_CERT_FILE");
    if (snprintf(Url, sizeof(Url), "%s/control/analytics", BackendUrl) >= (int)sizeof(Url) || pipe(Pipe) != 0)
        return NULL;
    Child = fork();
    if (Child == 0)
    {
        dup2(Pipe[1], STDOUT_FILENO);
        close(Pipe[0]);
        close(Pipe[1]);
        if (Certificates)
            execlp("curl", "curl", "-s", "--cacert", Certificates, Url, (char*)NULL);
        else
            execlp("curl", "curl", "-s", Url, (char*)NULL);
        _exit(127);
    }
    close(Pipe[1]);
    while (Child > 0 && (Read = read(Pipe[0], Chunk, sizeof(Chunk))) > 0)
    {
        char* Grown = realloc(Text, Size + (size_t)Read + 1);
        if (!Grown)
            break;
        Text = Grown;
        memcpy(Text + Size, Chunk, (size_t)Read);
        Size += (size_t)Read;
        Text[Size] = '\0';
    }
    close(Pipe[0]);
    if (Child > 0)
        waitpid(Child, NULL, 0);
    return Text;
}

void RunAnalyticsFeature(const char* BackendUrl)
{
    char* Text = ReadAnalyticsSink(BackendUrl);
    if (Text)
    {
        const int Events = CountOccurrences(Text, "\"EventName\": \"");
        const int Usage = CountOccurrences(Text, "\"EventName\": \"UsageMetric\"");
        SampleStep("Analytics", Events > 0 && Usage > 0, "%d events, %d UsageMetric", Events, Usage);
        SampleWorked("Analytics", "the backend's sink holds %d events, %d of them UsageMetric", Events, Usage);
    }
    else
    {
        SampleStep("Analytics", 0, "the sink could not be read");
    }
    free(Text);
}
