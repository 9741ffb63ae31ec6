#pragma once

#include <QString>

namespace dataaccess {

// One column of a record set, as the driver describes it (SQLDescribeCol, SQLColAttribute)
// and as the table's catalog adds to it (keys, NOT NULL).
struct Field {
    QString name;
    short sqlType = 0;          // SQL_VARCHAR, SQL_INTEGER, ...
    QString typeName;           // the server's own name: "varchar", "timestamp", "bool"
    qulonglong size = 0;        // column size: characters, bytes or precision
    short scale = 0;            // decimal digits, or fractional-second digits
    bool lengthInBytes = false; // the size counts bytes of the server's character set (ASE char, varchar)
    bool nullable = true;
    bool hasDefault = false;    // the table gives the column a default (its catalog's COLUMN_DEF)
    bool isUnsigned = false;
    bool autoIncrement = false; // identity, serial, auto-increment
    bool rowVersion = false;    // ASE `timestamp`: a binary row version the server sets
    bool readOnly = false;      // auto-increment, row version, computed, or no base column
    QString whyReadOnly;        // a reason beyond those the flags give (values cut at the server)
    QString baseTable;          // the driver's; else the table the statement names
    QString baseColumn;
    bool key = false;           // part of what identifies the row
    bool comparable = true;     // compares exactly: not long text, images or approximate numbers
};

} // namespace dataaccess
