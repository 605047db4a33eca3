// Save blocks of the drive boards.
