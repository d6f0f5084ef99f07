/// \file Lets the test backend add its certificate authority to a trust store that is already loaded: the store
/// reads SSL_CERT_FILE once, when the SSL layer starts, which may be before the first test that starts the backend.
#include "Support/TestBackend.h"

#include "Net/Ssl/SslLayer.h"

namespace TavTest
{
namespace
{
const bool GInstalled = []
{
    GReloadTrustedRoots = []
    {
        if (FSslLayer* Layer = FSslLayer::GetIfRunning())
            Layer->GetTrustStore()->LoadPlatformRoots();
    };
    return true;
}();
} // namespace
} // namespace TavTest
