' Code written for the host's own Collection (Add with a key, before or after; Item by key and by
' position; Count; Remove; For Each), run unchanged against both collection classes through the
' host's collection interface, late bound.
Option Explicit
' The checks, Finish and the error numbers come from prelude.vbs, which scripts/client-test
' puts here.

' Every value in the order For Each hands them out.
Function Listed(col)
  Dim item, s
  s = ""
  For Each item In col
    s = s & item & " "
  Next
  Listed = s
End Function

' A routine of the host's: knows nothing of the collection but its four members and For Each.
Function Exercise(col)
  Dim s, missing
  col.Add "apple", "A"
  col.Add "cherry", "C"
  col.Add "banana", "B", "C"
  col.Add "date", , , 3
  col.Add "avocado", "AV", 1
  s = col.Count & ": " & Listed(col) & "| " & col("b") & " " & col(2) & " " & col.Item("C")
  col.Remove "A"
  col.Remove 1
  s = s & " | " & col.Count & ": " & Listed(col)
  On Error Resume Next
  missing = col("nope")
  s = s & "| " & Hex(Err.Number)
  Err.Clear
  col.Add "again", "b"
  s = s & " " & Hex(Err.Number)
  Err.Clear
  col.Add "both", "X", 1, 2
  s = s & " " & Hex(Err.Number) & " " & col.Count
  On Error GoTo 0
  Exercise = s
End Function

Const Expected = "5: avocado apple banana cherry date | banana apple cherry | 3: banana cherry date | 80041F41 800401C9 80040005 3"

Dim g, name, c, col
Set g = CreateObject("Kestrow.GCasts")
For Each name In Array("Kestrow.CKestrow", "Kestrow.CCollectionString", "view")
  If name = "view" Then
    ' The string collection held through the general interface, then cast to the host's.
    Set c = g.CKestrow(CreateObject("Kestrow.CCollectionString"))
  Else
    Set c = CreateObject(name)
  End If
  Set col = g.Collection(c)
  CheckText name & " as a host collection", Exercise(col), Expected
  ' The same items through the collection's own interface: no tags, the same keys.
  Check name & " items added without a tag", c.Tag("B") = "" And c.Tag(1) = "" And c.Key(3) = ""
  Check name & " same keys", c.Index("C") = 2 And c.Exists("b") And Not c.Exists("A")
  ' Enumerating the cast and the collection gives the same values.
  CheckText name & " For Each of the collection", Listed(c), Listed(col)
Next

' A CKestrow through the host's interface hands back stored objects as they are.
Set c = CreateObject("Kestrow.CKestrow")
Set col = g.Collection(c)
col.Add c, "self"
Check "object item", col("self") Is c
c.Clear

Finish
