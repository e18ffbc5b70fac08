// The values the main window's handlers share for the whole run: the login texts, the open
// connection, the catalogue, the chosen table, the statement and the column descriptions.
// Created empty at start-up, never saved. Texts are byte strings (UTF-8 from the windows).
#pragma once

#include "wxDb.h"

#include <cstdint>
#include <memory>
#include <string>

extern std::string DSN;
extern std::string UserName;
extern std::string Password;
extern std::string SQL;
extern std::string NomeTabella;

extern std::unique_ptr<wxDbConnectInf> DbConnectInf;
extern wxDb* db;  // owned by the connection pool; null while no connection is open
extern std::unique_ptr<wxDbInf> dbInf;
extern wxDbTableInf* pTableInf;  // points into dbInf
extern int32_t nTables;
extern std::unique_ptr<wxDbColInf[]> pDbColInf;
