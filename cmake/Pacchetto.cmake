# The Debian package: cartavo_<version>_<architecture>.deb, made by CPack from the install rules
# (scripts/package.sh builds it from a Release build of its own). Its Depends is computed from
# the libraries the executables load (dpkg-shlibdeps), never written by hand.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cartavo)
set(CPACK_PACKAGE_VENDOR "${CARTAVO_MAINTAINER_NAME}")
set(CPACK_PACKAGE_CONTACT "${CARTAVO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "export SQL query results to Excel workbooks over ODBC")
# Written in lines of less than 80 characters, as the control file keeps them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Cartavo connects to a database through an ODBC data source (unixODBC), lists\n"
  "its tables, writes the SELECT of a table with a double click and exports the\n"
  "result of a query to an Excel 2003 XML Spreadsheet workbook, which Excel and\n"
  "LibreOffice Calc open. Its window and messages are in Italian.\n"
  "\n"
  "The command-line program cartavo-export does the same export without a window,\n"
  "for scripts and schedulers: any number of rows, worksheets split by size, a\n"
  "workbook built on an existing one, and the .xlsx format.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CARTAVO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The driver manager's tools (isql, odbcinst), the ODBC drivers of the databases the program is
# tested with and sqlite3 for the demo database; a spreadsheet to open what it writes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "unixodbc, libsqliteodbc, sqlite3, odbc-postgresql, odbc-mariadb")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libreoffice-calc | gnumeric")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
