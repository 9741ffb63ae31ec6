#pragma once

#include <optional>
#include <string>
#include <vector>

// A procedure call, from a DBRPC token with its parameters or from "exec" text.
struct ProcCall {
    std::string name;   // without database or owner ("..sp_columns" -> "sp_columns")
    std::vector<std::pair<std::string, std::optional<std::string>>> args;   // name (may be empty), value

    // The argument of that name, or else the unnamed one at that position.
    std::optional<std::string> arg(const std::string& name, int position) const;
    std::string logText() const;
};

// Decodes DBRPC + PARAMFMT(2) + PARAMS; false when the tokens do not read.
bool parseRpc(const std::string& payload, ProcCall& out);
