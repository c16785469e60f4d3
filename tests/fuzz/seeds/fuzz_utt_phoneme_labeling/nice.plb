Filename= a.wav
ORNUVersion= 55  PhonemeDBVersion= 0  DictionaryVersion= 2
WaveFrameDef= 22050 16 551 220   TotalNumberOfFrames= 30
Sentence= Nice.
Phonemes= _nYs_
StartFrames=  0 5 10 15 20 30
