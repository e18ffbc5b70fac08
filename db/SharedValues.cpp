/*
 * Gives the globals declared extern their single definition.
 */
#include "SharedValues.h"

std::string DSN;
std::string UserName;
std::string Password;
std::string SQL;
std::string NomeTabella;

std::unique_ptr<wxDbConnectInf> DbConnectInf;
wxDb* db = nullptr;
std::unique_ptr<wxDbInf> dbInf;
// Valid only while dbInf holds the same catalogue.
wxDbTableInf* pTableInf = nullptr;
int32_t nTables = 0;
std::unique_ptr<wxDbColInf[]> pDbColInf;
