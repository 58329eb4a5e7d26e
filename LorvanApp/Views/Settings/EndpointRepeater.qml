import QtQuick

// The saved endpoints of one list, an `EndpointEntry` each.
Repeater {
    id: entries

    // The open form's first field takes the focus: an endpoint added from a menu opens its form, and the
    // focus would otherwise stay where the next Tab starts over.
    function focusOpenForm() {
        for (let i = 0; i < entries.count; ++i) {
            const entry = entries.itemAt(i) as EndpointEntry
            if (entry && entry.row.configuring === true)
                entry.focusForm()
        }
    }
}
