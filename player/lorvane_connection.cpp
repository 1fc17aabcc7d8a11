// The reachability check before playing and the about menu's web pages.

#include <QAction>

#include "browser.h"
#include "lorvane.h"
#include "reachability.h"

bool tlorvanefo::checkconnection() {
    const bool ok = testanyconnect(ResolverAddresses(), 53);
    if (!ok) {
        showMessage(QStringLiteral("       No Internet connection..."), Qt::red);
    }
    return ok;
}

void tlorvanefo::onurl(QAction* item) {
    const int tag = item->data().toInt();
    if (tag < 0 || tag > 5) {
        return;
    }
    openinbrowser(AboutPageUrl(tag));
}
