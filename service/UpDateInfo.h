#pragma once

#include <QString>
#include <QtGlobal>

// The update decision read from the service configuration.
struct TUpDateInfo {
    bool isplayer = false; // a newer program version is offered
    QString PlayerUrl;     // address of the program package
    bool isforce = false;  // installing it is required
    quint32 Playercrc = 0; // expected CRC-32 of the program package, 0 = no check
    bool isupdate = false; // the updater must be installed or replaced
    QString UpdateUrl;     // address of the updater package
    quint32 Updatecrc = 0; // expected CRC-32 of the updater package, 0 = no check
};
