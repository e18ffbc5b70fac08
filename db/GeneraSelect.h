// The SELECT over all the columns of a table, as the double click in the table list writes it
// into the SQL box: no window needed.
#pragma once

#include "wxDb.h"

#include <memory>
#include <string>

// "SELECT " and the table's column names, six to a line ("\n" after every sixth ", "), then
// "\nFROM " and the table name; texts in the data source's own bytes. nomeTabella is a name
// as the catalogue lists it, and only that table's columns are looked up. colonne receives the
// columns found (null when none is found). A name that would not be read back as itself bare
// is quoted (see NomeNellaSelect); every other name stands as the lookup gives it.
std::string GeneraSelect(wxDb& db, const std::string& nomeTabella,
                         std::unique_ptr<wxDbColInf[]>& colonne);

// A name as the SELECT holds it: quoted with the driver's quote character, which is doubled
// inside, when bare it would not name the same object: when it holds a character that a bare
// name cannot hold (a blank, a quote, a symbol not among the driver's special characters, a
// digit at the start), is a reserved word (ODBC's or the driver's), or has letters of the case
// that the DBMS folds bare names to the other case. Left as it is otherwise, when it is empty,
// and when the driver has no quote character.
std::string NomeNellaSelect(const std::string& nome, const wxDbNameRules& regole);

// The search pattern that matches the name and nothing else: "_", "%" and the escape character
// itself preceded by the driver's escape character; the name unchanged when there is none.
std::string PatternEsatto(const std::string& nome, const std::string& escape);
