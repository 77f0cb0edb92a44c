#pragma once

#include <QString>

namespace cellregister {

// Where a register lives: a SQLite file, or a PostgreSQL database.
struct Location {
    bool postgres = false;
    QString path; // SQLite: the file
    QString host; // PostgreSQL: a host name, or a socket folder (starts with '/')
    int port = -1;
    QString user;
    QString password;
    QString database;
    bool isDefault = false; // the default file, whose folder may be made

    // How messages name it: the path, or the URL without its password.
    QString shown() const;
};

// The register that `--db` names, else BATTERY_ANALYZER_DB, else
// $XDG_DATA_HOME/battery-analyzer/cells.sqlite (~/.local/share when unset). Accepts
// postgresql://USER[:PASSWORD]@HOST[:PORT]/NAME and postgresql:///NAME?host=/socket/folder
// (also postgres://, and the query keys host, port, user and password). Raises
// ERegisterFault for a URL it cannot read.
Location locate(const QString &dbOption);
// The folder of the default register file.
QString defaultFolder();

} // namespace cellregister
