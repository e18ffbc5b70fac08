// Merge mode: being written. These empty bodies only let the writer link meanwhile.
#include "xlsExcel.h"

void xlsExcel::xlsInitMerge(std::string, std::string) {}
void xlsExcel::xlsSheetDelete(std::string) {}
void xlsExcel::__CopiaSheet() {}
