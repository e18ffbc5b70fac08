// What the command line lists so that a report can be written without leaving it: the data
// sources the driver manager knows, and the tables of a data source as the window lists them.
#pragma once

#include "wxDb.h"

#include <string>
#include <vector>

struct OrigineDati {
    std::string nome;
    std::string driver;  // the driver's description as the driver manager gives it
    bool diSistema = false;  // a system data source, rather than the user's
};

// The user's data sources, then the system's, each in the driver manager's order. False when
// the driver manager cannot be asked.
bool ElencaOriginiDati(std::vector<OrigineDati>& origini);

// The names of the objects of type "TABLE" in the data source's catalogue, in its order (the
// list of the window's table box). False when the catalogue cannot be read; the driver's
// records are then with the connection.
bool ElencaTabelle(wxDb& db, std::vector<std::string>& tabelle);
