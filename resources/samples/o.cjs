/* Orvantis sample skin.
   To switch it on, copy this file to x/o.cjs in the program's folder (the folder that
   holds the orvantis program); remove that copy to switch the skin off again.
   A skin is a Qt style sheet: rules of the form "selectors { property: value; }".
   Font settings are ignored, so that the windows keep their designed fonts; push
   buttons keep their own white look. Label colours are left alone here, so that the
   table editor's notice stays dark red. */

QGroupBox {
    border: 1px solid #7a96c2;
    border-radius: 4px;
    margin-top: 8px;
}
QGroupBox::title {
    subcontrol-origin: margin;
    left: 8px;
    padding: 0 3px;
    color: #1f3f73;
}
QLineEdit, QListWidget, QTableView {
    border: 1px solid #9fb3d1;
    border-radius: 2px;
    background-color: #fbfdff;
    selection-background-color: #3d6fb6;
    selection-color: white;
}
QLineEdit:focus, QListWidget:focus, QTableView:focus {
    border: 1px solid #3d6fb6;
}
QHeaderView::section {
    background-color: #dce6f4;
    color: #1f3f73;
    border: 0;
    border-right: 1px solid #b4c6e0;
    border-bottom: 1px solid #b4c6e0;
    padding: 2px 4px;
}
