/*
 * Builds the source list in one pass and marks the configured entry by taking the list's size just
 * before that entry is added. With two cameras, the demo entry has index 2 and a configured file
 * has index 3. The demo entry is added whatever the source, so the list is never empty.
 */
#include "capture/SourceChoices.h"

SourceChoiceList ListSourceChoices(
    const std::vector<CameraDevice>& cameras, const QString& source, const ResolvedSource& current)
{
    SourceChoiceList list;
    std::vector<SourceChoice>& choices = list.Choices;
    for (const CameraDevice& c : cameras) {
        // Cameras are matched by key, not by title, since two of the same model can share a name.
        if (current.Kind == SourceKind::Camera && c.Key() == current.Camera.Key())
            list.Current = int(choices.size());
        choices.push_back(
            { c.Path.isEmpty() ? c.Name : QStringLiteral("%1 (%2)").arg(c.Name, c.Path), c.Key(),
                SourceKind::Camera, FormatsFromCaps(c.Caps) });
    }
    // Current still at -1 means the loop found no match. The configured camera is then added with
    // the source text as written and no formats, so the dialog can still show it as selected.
    if (current.Kind == SourceKind::Camera && list.Current < 0) {
        list.Current = int(choices.size());
        choices.push_back({ current.Camera.Name, source, SourceKind::Camera, {} });
    }
    if (current.Kind == SourceKind::Demo)
        list.Current = int(choices.size());
    choices.push_back(
        { QStringLiteral("Демо-камера"), QStringLiteral("demo"), SourceKind::Demo, {} });
    if (current.Kind == SourceKind::File) {
        list.Current = int(choices.size());
        choices.push_back(
            { QStringLiteral("Видеофайл: ") + current.File, source, SourceKind::File, {} });
    }
    if (current.Kind == SourceKind::Pipeline || current.Kind == SourceKind::Missing) {
        list.Current = int(choices.size());
        const QString title = current.Kind == SourceKind::Pipeline
            ? QStringLiteral("Описание GStreamer: ") + current.Description
            : source + QStringLiteral(" (не найден)");
        // Missing describes how a lookup ended, not a kind to choose, so the entry is offered as a
        // camera and keeps its source text.
        choices.push_back({ title, source,
            current.Kind == SourceKind::Pipeline ? SourceKind::Pipeline : SourceKind::Camera, {} });
    }
    return list;
}
