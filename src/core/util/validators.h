#pragma once

#include <QString>

// Validators of the address and name fields of the edit forms. Each returns a null text when the
// field is valid, else the translation key of the message to show ("service_edit",
// "service_illegal", "name_edit"); the caller translates it.

// True when the text parses as an address with the scheme http or https (any case) and a host.
bool isHttpUrl(const QString &text);

// True for a path on this machine or its network as a user types one: not blank, not an http(s)
// address, and starting with "/", with a drive letter and a colon and a slash ("C:\\", "d:/"), or
// with two backslashes (a network share).
bool isLocalPath(const QString &text);

// Blank gives "service_edit"; an address that isHttpUrl refuses gives "service_illegal".
QString validateServiceUrl(const QString &text);

// Null or blank gives "name_edit".
QString validateName(const QString &text);
