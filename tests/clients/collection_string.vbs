' CCollectionString through late binding from VBScript: its members by name, For Each in both
' directions, the errors as Err reports them, and the settings of both collection classes
' reached through GCasts.
Option Explicit
' The checks, Finish and the error numbers come from prelude.vbs, which scripts/client-test
' puts here.

Const HashSizeLocked = "The HashSize property cannot be changed when there are items in the Collection"
Const InvalidCall = "Invalid procedure call or argument"

Function Walk(c)
  Dim v, s
  s = ""
  For Each v In c
    s = s & "[" & v & "]"
  Next
  Walk = s
End Function

Dim g, c, k, v, s, vb, x
Set g = CreateObject("Kestrow.GCasts")
Set c = CreateObject("Kestrow.CCollectionString")

' Members: values are strings whatever the client passes.
c.Add "a", "KeyA"
c.Add 42, "KeyB", "tag b"
c.Add "", "7", , "KeyA"
c.Add "last", , "tag last", , c.Count
Check "count", c.Count = 4
Check "default member", c("keya") = "a" And c(1) = "" And c.Item(3) = "42"
Check "values are strings", TypeName(c("KeyB")) = "String" And TypeName(c(1)) = "String"
Check "a string of digits is a key", c("7") = "" And c.Index("7") = 1
Check "tags and keys", c.Tag("KeyB") = "tag b" And c.Tag(1) = "" And c.Key(4) = "" And c.Key(2) = "KeyA"
Check "Exists", c.Exists("KEYB") And Not c.Exists("none") And c.Exists(4) And Not c.Exists(5)
k = "KeyB"
c(k) = "changed"
c.Tag(k) = "new tag"
c.Key(1) = "Seven"
Check "written", c(3) = "changed" And c.Tag(3) = "new tag" And c("seven") = "" And Not c.Exists("7")
c.Move "Seven", , 4
Check "Move", c.Index("Seven") = 4
c.Remove 1
Check "Remove", c.Count = 3 And Not c.Exists("KeyA")

' For Each, both directions.
Check "For Each forwards", Walk(c) = "[changed][last][]"
c.EnumDirection = 1
Check "For Each backwards", Walk(c) = "[][last][changed]"
c.EnumDirection = 0
s = ""
For Each v In c
  If TypeName(v) <> "String" Then s = s & TypeName(v)
  c.Remove 1
Next
Check "loop over a snapshot of strings", s = "" And c.Count = 0

' The host's collection interface: values converted to text, the empty tag.
Set vb = g.Collection(c)
vb.Add 3.5, "n"
vb.Add True
Check "host collection", c("n") = CStr(3.5) And c(2) = "True" And c.Tag(1) = "" And vb.Count = 2
Check "same object", g.CCollectionString(vb) Is c

' Errors: number, source and description.
On Error Resume Next
v = c("missing")
CheckError "missing key", Err.Number, Err.Source, Err.Description, ErrNotFound, StringSource, _
    "Item 'MISSING' not found in this collection"
Err.Clear
v = c(9)
CheckError "position out of range", Err.Number, Err.Source, Err.Description, ErrNotFound, StringSource, _
    "Item '9' not found in this collection"
Err.Clear
c.Add "dup", "N"
CheckError "duplicate key", Err.Number, Err.Source, Err.Description, ErrDuplicate, StringSource, _
    "This key is already associated with an element of this collection"
Err.Clear
c.Add "both", , , 1, 2
CheckError "before and after", Err.Number, Err.Source, Err.Description, ErrInvalidCall, StringSource, InvalidCall
Err.Clear
v = c(Null)
CheckError "Null index", Err.Number, Err.Source, Err.Description, ErrTypeMismatch, StringSource, "Type mismatch"
Err.Clear
c.MatchCase = True
CheckError "MatchCase with items", Err.Number, Err.Source, Err.Description, ErrMatchCaseLocked, StringSource, _
    "The MatchCase property cannot be changed when there are items in the collection"
Err.Clear
vb.Add Null
Check "host collection refuses Null", Err.Number = 13 And Err.Source = StringSource
Err.Clear
On Error GoTo 0
Set x = g.CKestrow(c)
Check "the general view of the same collection", x.Count = c.Count
Check "failed calls changed nothing", c.Count = 2 And c.MatchCase = False

' Settings of both classes through GCasts, called by name.
Dim classes, name, st, col
classes = Array("Kestrow.CKestrow", "Kestrow.CCollectionString")
For Each name In classes
  Set col = CreateObject(name)
  Set st = g.IKestrowSettings(col)
  Check name & " settings defaults", st.HashSize = 2048 And st.HashLookupInitialSize = 4096 And _
      st.HashLookupChunkSize = 1024 And st.ItemInitialSize = 1024 And st.ItemChunkSize = 512
  st.HashSize = 1
  st.ItemInitialSize = 10
  st.ChangeSettings , , 16, , 8
  Check name & " settings written", st.HashSize = 1 And st.ItemInitialSize = 10 And _
      st.HashLookupChunkSize = 16 And st.ItemChunkSize = 8 And st.HashLookupInitialSize = 4096
  col.Add "x", "a"
  col.Add "y", "b"
  Check name & " one bucket", col("B") = "y"

  On Error Resume Next
  st.HashSize = 0
  CheckError name & " HashSize locked before the size check", Err.Number, Err.Source, Err.Description, _
      ErrHashSizeLocked, name, HashSizeLocked
  Err.Clear
  st.HashSize = 1
  Check name & " same HashSize is no change", Err.Number = 0
  st.ItemChunkSize = -1
  CheckError name & " size out of range", Err.Number, Err.Source, Err.Description, ErrInvalidCall, name, InvalidCall
  Err.Clear
  col.Clear
  st.ChangeSettings , 100, 0
  CheckError name & " ChangeSettings stops at a bad value", Err.Number, Err.Source, Err.Description, _
      ErrInvalidCall, name, InvalidCall
  Err.Clear
  On Error GoTo 0
  Check name & " ChangeSettings keeps what came before", st.HashLookupInitialSize = 100 And _
      st.HashLookupChunkSize = 16
Next

Finish
