// PvPhCtrl: the phone control.
