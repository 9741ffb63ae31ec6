#pragma once

#include <QString>

// True when the path names a file whose modification time can be read. Never fails:
// an empty, malformed or missing path, or a folder, gives false.
bool FileExists(const QString& path);
