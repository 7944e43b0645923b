-- The batch an authorisation was stored in, kept when a capture, adjustment or void moves its row to a later
-- batch; rows stored before the column was added have it empty. Added to files of the earlier layout in
-- place (their rows stay); a file that has it already passes over the statement.
ALTER TABLE BATCH ADD COLUMN AuthBatchNo varchar (50) NULL;
INSERT OR REPLACE INTO VERSION (Id,Name,Release ) VALUES (4,'TERMINAL DATABASE','5.00');
