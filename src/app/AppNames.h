#pragma once

#include <QString>

// What the program calls itself and its boxes, written once.

// The program's name as the operator sees it: the application, the error boxes' caption, the
// data folder in the documents folder, the report's creator.
inline constexpr char kProgramName[] = "Фотоколориметр";
// Its command, as the standard streams and scan.ini name it.
inline constexpr char kCommandName[] = "photocolorimeter";
// The caption of every information box.
inline constexpr char kInfoCaption[] = "Информация";

inline QString ProgramName()
{
    return QString::fromUtf8(kProgramName);
}

// "photocolorimeter: <text>" and a line end: how the command says something on its streams.
inline QString CommandMessage(const QString& text)
{
    return QString::fromLatin1(kCommandName) + QStringLiteral(": ") + text + u'\n';
}
