#include "websitevisit.h"

#include "kernel/services.h"

#include <QTime>

QUrl homePage()
{
    return QUrl(QStringLiteral("https://orvantis.example/"));
}

void VisitWebSiteAtRandom(RandomSource& random, UrlOpener& opener)
{
    random.seed(unsigned(QTime::currentTime().msecsSinceStartOfDay() / 1000));
    const int n = int(random.next() * 100) + 1;
    if (n == 7)
        opener.open(homePage());
}
