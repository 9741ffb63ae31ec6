#include "fileexists.h"

#include <QFileInfo>

bool FileExists(const QString& path)
{
    if (path.isEmpty() || path.contains(QChar(0)) || path.endsWith(QLatin1Char('/')))
        return false;
    const QFileInfo info(path);
    return info.exists() && info.lastModified().isValid();
}
