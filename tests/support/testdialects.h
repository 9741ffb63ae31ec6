#pragma once

// Teaches the program the test back-ends it reaches through the driver name "FreeTDS":
// SQLite through its ODBC driver and PostgreSQL through psqlODBC. The program itself
// knows ASE and a plain dialect for any other driver. Safe to call more than once.
void registerTestDialects();
