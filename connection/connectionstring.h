#pragma once

#include <QString>

// The provider connection string for the five connection details, for example
// Provider=ASEOLEDB;Data Source=dbhost:5000;User Id=sa;Password=;;Catalog=pubs2
// (the doubled ";" before Catalog is part of the format). A value holding ";" or
// starting with a quote is enclosed in double quotes, so that it can never add or
// change an attribute; every other value goes in verbatim.
QString BuildConnectionString(const QString& server, const QString& port, const QString& user,
                              const QString& password, const QString& database);
