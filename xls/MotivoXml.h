// The XML parser's reasons in Italian, for the messages about a source that is not well-formed:
// the parser's own texts are English.
#pragma once

#include <string>

// The reason for the parser's error code (enum XML_Error); "errore XML N" for a code this
// version does not know.
std::string MotivoXml(int codice);
