#pragma once

namespace dataaccess {

// What became of a change to a row (an edit, a new row, a delete), or of a whole action:
// of its first change that did not go, since then none of it went.
enum class Outcome {
    Written,     // in the table (a delete: gone from it); the row holds what the server holds now
    Conflict,    // someone changed the row since it was read: nothing written
    Gone,        // the row is no longer in the table: nothing written
    Ambiguous,   // no key, and another row holds exactly the same values: nothing written
    Indistinct,  // no key, and another row differs only where values cannot be compared exactly
    Failed,      // the server refused, or could not be reached: its message says why
    Cancelled,   // the user cancelled the wait for it: nothing written
    UndoneByTrigger,   // a trigger of the table rolled back the transaction or the statement, without an error
};

} // namespace dataaccess
