#pragma once

#include <QString>

// True when the path names a file or folder whose modification time can be read. Never
// fails: an empty, malformed or missing path gives false, and so does a path ending in a
// separator, which names no file.
bool FileExists(const QString& path);
