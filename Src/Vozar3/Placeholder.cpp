// The board library; its devices live in the files beside this one.
