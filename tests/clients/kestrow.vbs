' CKestrow through late binding from VBScript: every member the collection has so far, by name
' and through the default member, and the collection's errors as Err reports them.
Option Explicit
' The checks, Finish and the error numbers come from prelude.vbs, which scripts/client-test
' puts here.

Dim c, d, k, v, x
Set c = CreateObject("Kestrow.CKestrow")

' Adding: at the end, before and after an item named by key or position, with and without a tag.
c.Add "a", "KeyA"
c.Add "c", "KeyC", "tag c"
c.Add "b", "KeyB", , "KeyC"
c.Add "first", , , 1
c.Add "last", "KeyLast", "tag last", , c.Count
Check "count after adds", c.Count = 5
Check "order after adds", ItemsText(c) = "first,a,b,c,last"

' The default member by key (without regard to case) and by position; Item by name.
Check "default member by key", c("keya") = "a"
Check "default member by position", c(3) = "b"
Check "position rounds half to even", c(2.5) = "a"
Check "Item by name", c.Item("KEYC") = "c"
k = "KeyB"
Check "key from a variable", c(k) = "b"
Check "Exists by key", c.Exists("keyb") And Not c.Exists("nokey")
Check "Exists by position", c.Exists(5) And Not c.Exists(6) And Not c.Exists(0)
Check "Index of key", c.Index("KeyLast") = 5 And c.Index(k) = 3

' Keys and tags.
Check "Key read", c.Key(2) = "KeyA" And c.Key(1) = ""
Check "Tag read", c.Tag("KeyC") = "tag c" And c.Tag(1) = "" And c.Tag("KeyLast") = "tag last"
c.Key(1) = "KeyFirst"
c.Tag("KeyFirst") = "now tagged"
Check "Key and Tag written", c("keyfirst") = "first" And c.Tag(1) = "now tagged"

' Replacing values: by value and by reference to an object.
c("KeyA") = 42
Check "let through the default member", c(2) = 42
c.Item(2) = "again"
Check "let through Item", c("KeyA") = "again"
Set d = CreateObject("Kestrow.CKestrow")
d.Add "inner"
Set c.Item("KeyB") = d
Check "set stores the object", c("KeyB") Is d
Set x = c(3)
Check "object read back", x.Count = 1 And x(1) = "inner"
c.Add d, "obj"
Check "add an object", c("obj") Is d

' Moving and removing.
c.Move "KeyLast", 1
Check "Move before", c(1) = "last" And c.Index("KeyFirst") = 2
c.Move 1, , "obj"
Check "Move after", c(c.Count) = "last"
c.Remove "obj"
c.Remove 1
Check "Remove by key and position", c.Count = 4 And Not c.Exists("obj") And c(1) = "again"

' Settings of the collection itself.
Check "EnumDirection default", c.EnumDirection = 0
c.EnumDirection = 1
Check "EnumDirection set", c.EnumDirection = 1
Check "MatchCase default", c.MatchCase = False

' Errors: number, source and description.
On Error Resume Next
v = c("missing")
CheckError "missing key", Err.Number, Err.Source, Err.Description, ErrNotFound, KestrowSource, _
    "Item 'MISSING' not found in this collection"
Err.Clear
v = c(99)
CheckError "position out of range", Err.Number, Err.Source, Err.Description, ErrNotFound, KestrowSource, _
    "Item '99' not found in this collection"
Err.Clear
c.Add "dup", "keya"
CheckError "duplicate key", Err.Number, Err.Source, Err.Description, ErrDuplicate, KestrowSource, _
    "This key is already associated with an element of this collection"
Err.Clear
c.Add "both", , , 1, 2
CheckError "before and after", Err.Number, Err.Source, Err.Description, ErrInvalidCall, KestrowSource, _
    "Invalid procedure call or argument"
Err.Clear
v = c(Null)
CheckError "Null index", Err.Number, Err.Source, Err.Description, ErrTypeMismatch, KestrowSource, "Type mismatch"
Err.Clear
v = c(Array(1, 2))
CheckError "array index", Err.Number, Err.Source, Err.Description, ErrTypeMismatch, KestrowSource, "Type mismatch"
Err.Clear
c.MatchCase = True
CheckError "MatchCase with items", Err.Number, Err.Source, Err.Description, ErrMatchCaseLocked, KestrowSource, _
    "The MatchCase property cannot be changed when there are items in the collection"
Err.Clear
c.EnumDirection = 2
CheckError "bad EnumDirection", Err.Number, Err.Source, Err.Description, ErrInvalidCall, KestrowSource, _
    "Invalid procedure call or argument"
Err.Clear
c.Key(1) = "KEYC"
CheckError "Key to a used key", Err.Number, Err.Source, Err.Description, ErrDuplicate, KestrowSource, _
    "This key is already associated with an element of this collection"
Err.Clear
Check "failed calls changed nothing", c.Count = 4 And c.Key(1) = "KeyA"

' Bad calls through dispatch fail cleanly.
c.NoSuchMember
Check "unknown member", Err.Number = 438
Err.Clear
c.Add
Check "required argument missing", Err.Number <> 0
Err.Clear
c.Remove 1, 2, 3
Check "too many arguments", Err.Number <> 0
Err.Clear
v = c.Count(1)
Check "argument to Count", Err.Number <> 0
Err.Clear
On Error GoTo 0

' Clear keeps the flags; MatchCase can then be changed and keys compare with case.
c.Clear
Check "Clear", c.Count = 0 And Not c.Exists("KeyA") And c.EnumDirection = 1
c.MatchCase = True
c.Add 1, "Key"
c.Add 2, "KEY"
Check "MatchCase keys", c("Key") = 1 And c("KEY") = 2 And Not c.Exists("key")

Finish
