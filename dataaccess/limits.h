#pragma once

namespace dataaccess {

// How long the program waits on a server, in seconds, and how much of a long value it
// asks for. A connection is given them and its session carries them to its statements
// and record sets; a default-made value holds the program's own, which a test replaces
// with short ones instead of waiting them out.
struct Limits {
    int loginSeconds = 15;       // a login of the probe, the test and the table list
    int openSeconds = 5000;      // the login and the statements of opening a table
    int lockWaitSeconds = 10;    // any wait for a lock another session holds
    int statementSeconds = 30;   // each statement of a write
    // The most bytes of a text or image value the server is asked to send (ASE's
    // largest: its text size is a 32-bit count).
    long long textSizeBytes = 2147483647;
};

} // namespace dataaccess
