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
    QString address; // as given

    // How messages name it: the path, or the URL as given without its password.
    QString shown() const;
    // text with the password put out of sight: a driver's message may quote it.
    QString hidePassword(QString text) const;
};

// address without a password in its user part or its query, however well it parses.
QString withoutPassword(const QString &address);

// The register that `--db` names, else BATTERY_ANALYZER_DB, else
// $XDG_DATA_HOME/battery-analyzer/cells.sqlite (~/.local/share when unset). Accepts
// postgresql://USER[:PASSWORD]@HOST[:PORT]/NAME and postgresql:///NAME?host=/socket/folder
// (also postgres://, and the query keys host, port, user and password). Raises
// ERegisterFault for a URL it cannot read, and for any other "scheme:" form or a colon
// before the first slash, which SQLite might read as a URI or an in-memory register.
Location locate(const QString &dbOption);
// The folder of the default register file.
QString defaultFolder();

} // namespace cellregister
