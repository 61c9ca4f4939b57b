/*
 * Makes one process-lifetime WSAppDocumentHost the global document host.
 */
#include "TestSupport.h"

#include "WSAppDocumentHost.h"

namespace folidex::test {

void installApplicationServices()
{
    static WSAppDocumentHost host;
    WSDocumentHost::setInstance(&host);
}

} // namespace folidex::test
