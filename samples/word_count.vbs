' Word count: counts the words of a text in a CKestrow keyed by word (keys ignore case), then
' lists them in alphabetical order through a CCollectionString that Sort puts in order.
'   cscript //nologo word_count.vbs
' This sample checks its own results, so that the project's tests can run it: its last line says
' how many of those checks held.
Option Explicit

Const Text = "The quick brown fox jumps over the lazy dog. The dog sleeps; the fox runs."

' The words of a text, as an array: runs of letters and apostrophes.
Function WordsOf(s)
  Dim list(), n, i, ch, word
  n = 0
  word = ""
  For i = 1 To Len(s) + 1
    ch = Mid(s, i, 1)
    If ch <> "" And (UCase(ch) <> LCase(ch) Or ch = "'") Then
      word = word & ch
    ElseIf word <> "" Then
      ReDim Preserve list(n)
      list(n) = word
      n = n + 1
      word = ""
    End If
  Next
  WordsOf = list
End Function

Dim counts, w, i, alphabetical, items, top
Set counts = CreateObject("Kestrow.CKestrow")
For Each w In WordsOf(Text)
  If counts.Exists(w) Then
    counts(w) = counts(w) + 1      ' "the" finds the item of "The"
  Else
    counts.Add 1, w                ' the value 1, the word as its key
  End If
Next
WScript.Echo counts.Count & " different words"

' Keys returns an array of Strings, which a script cannot index: read the keys with Key(i).
Set alphabetical = CreateObject("Kestrow.CCollectionString")
For i = 1 To counts.Count
  alphabetical.Add LCase(counts.Key(i))
Next
alphabetical.Sort
For Each w In alphabetical
  WScript.Echo "  " & w & " " & counts(w)
Next

' Items of a CKestrow is an array of Variants, which a script can index.
items = counts.Items
top = 1
For i = 2 To UBound(items)
  If items(i) > items(top) Then top = i
Next
WScript.Echo "Most frequent: " & counts.Key(top) & " (" & items(top) & " times)"

Dim held, failed
held = 0
failed = 0
Sub Expect(what, ok)
  If ok Then
    held = held + 1
  Else
    failed = failed + 1
    WScript.Echo "Unexpected: " & what
  End If
End Sub
Expect "10 different words", counts.Count = 10
Expect "the: 4, fox: 2", counts("THE") = 4 And counts("fox") = 2
Expect "the first in order is brown", alphabetical(1) = "brown" And alphabetical(10) = "the"
Expect "the most frequent is The", counts.Key(top) = "The"
WScript.Echo held & " passed, " & failed & " failed"
WScript.Quit failed
