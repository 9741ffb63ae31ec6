#pragma once

#include <QUrl>

class RandomSource;
class UrlOpener;

// The maker's home page, opened at about one start in a hundred.
QUrl homePage();

// Seeds the random source from the seconds since midnight, draws n in 1..100 and, when
// n is 7, opens the home page in the user's browser without waiting for it.
void VisitWebSiteAtRandom(RandomSource& random, UrlOpener& opener);
